// The scan job on the file systems of a disk image gives what it gives on a drive holding the same
// files: one code path for the detection rules, the modes and the known-files pass, whatever volume
// the files are on.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/disk_image/disk_image.h"
#include "common/target_lists.h"
#include "scanner/engine/image_volumes.h"
#include "scanner/engine/scan_job.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/windows_disk_image.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

// Windows-form paths below C: and their bytes, put on the drive and into the image alike. The known
// file and the known folder are spelt otherwise than their lists spell them.
const std::vector<std::pair<std::string, std::string>>& Files() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"Windows\\System32\\evil.exe", "MZ evil"},
      {"Windows\\odd.dll", "MZ odd"},
      {"Windows\\notes.txt", "plain text"},
      {"Windows\\System32\\drivers\\Known.SYS", "anything"},
      {"Program Files\\Toolbar\\bar.dll", "MZ bar"},
      {"Program Files\\clean.exe", "MZ clean, and listed as suspicious too"},
      {"Users\\Demo\\AppData\\Local\\Temp\\empty.txt", ""},
      {"Users\\Demo\\M", "M"},
  };
  return files;
}

struct Results {
  std::vector<std::string> threats;  // "name path digest size", sorted
  std::vector<std::string> suspicious;
  std::vector<std::string> digests;
  std::int32_t walked = 0;
  std::int32_t total = 0;
  std::size_t unreadable = 0;
  bool operator==(const Results&) const = default;
};

Results Taken(const JobState& state) {
  Results results;
  for (const ThreatResult& threat : state.ThreatResults()) {
    results.threats.push_back(threat.name + " " + threat.path + " " + threat.digest + " " +
                              std::to_string(threat.size.value_or(0)));
  }
  results.suspicious = state.SuspiciousResults();
  results.digests = state.ExaminedDigests();
  for (std::vector<std::string>* list : {&results.threats, &results.suspicious, &results.digests}) {
    std::sort(list->begin(), list->end());
  }
  results.walked = state.walkedFiles;
  results.total = state.totalFiles;
  results.unreadable = state.UnreadableEntries().size();
  return results;
}

class ScanJobOnImageTest : public EngineFixture {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    std::vector<test::LayoutFile> layout;
    layout.reserve(Files().size());
    for (const auto& [path, bytes] : Files()) {
      PutFile("C:\\" + path, bytes);
      layout.emplace_back(path, bytes);
    }
    static const test::CachedDisk disk("scan-job-image", test::BareNtfsLayout(layout));
    auto opened = disk_image::DiskImage::Open(disk.Image(test::ImageFormat::kRaw));
    ASSERT_TRUE(opened) << opened.Failure().text;
    volumes_ = std::make_shared<const ImageVolumes>(
        std::make_shared<const disk_image::DiskImage>(std::move(opened).Value()));
    imageFolders_ = common::BuildFolderTable(platform::SpecialFolders(volumes_->Folders(), "Demo"));

    databases_.threatKeys = Lookup({KeyOf("C:\\Windows\\System32\\evil.exe")});
    databases_.threatNames = Lookup({Name("Trojan.Evil")});
    databases_.suspiciousKeys =
        Lookup({KeyOf("C:\\Windows\\odd.dll"), KeyOf("C:\\Program Files\\clean.exe")});
    databases_.cleanKeys = Lookup({KeyOf("C:\\Program Files\\clean.exe")});
    databases_.knownFileLists[0] = {Entry("S,drivers\\known.sys"), Entry("W,absent.exe")};
    databases_.knownFolders = {Entry("PF,TOOLBAR,a toolbar")};
  }

  // One run of a job over `targets`, on the image's volumes or (without them) on the drive.
  Results Run(const std::vector<std::string>& targets, std::shared_ptr<const Volumes> volumes) {
    JobState state;
    const common::FolderTable& folders = volumes ? imageFolders_ : folders_;
    ScanJob job({.databases = databases_,
                 .folders = folders,
                 .keys = keys_,
                 .drives = drives_,
                 .programDir = dir_.Path(),
                 .targets = targets,
                 .volumes = std::move(volumes)},
                state, [](const JobEvent&) {});
    job.StartScan();
    auto joined = std::async(std::launch::async, [&job] { job.Join(); });
    EXPECT_EQ(joined.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a worker never ended";
    EXPECT_EQ(job.Phase(), JobPhase::Finished);
    return Taken(state);
  }

  std::shared_ptr<const ImageVolumes> volumes_;
  common::FolderTable imageFolders_;
};

TEST_F(ScanJobOnImageTest, FindsWhatTheSameFilesOnADriveGive) {
  EXPECT_EQ(common::ExpandToken(imageFolders_, "W"), common::ExpandToken(folders_, "W"));
  EXPECT_EQ(common::ExpandToken(imageFolders_, "A"), "C:\\Users\\Demo");
  const std::vector<std::vector<std::string>> runs = {
      {"C:"},                                               // a Full scan's
      {common::ExpandToken(folders_, "W")},                 // a Quick scan's
      {"C:\\Program Files", "C:\\program files\\toolbar"},  // Custom: no known-files pass, no folder twice
  };
  for (const std::vector<std::string>& targets : runs) {
    SCOPED_TRACE(targets.front());
    const Results onDrive = Run(targets, nullptr);
    const Results onImage = Run(targets, volumes_);
    EXPECT_EQ(onImage, onDrive);
    EXPECT_GT(onImage.walked, 0);
    EXPECT_EQ(onImage.walked, onImage.total);
  }
  // What the Full scan's run holds, so that the comparison above compares something.
  const Results full = Run({"C:"}, volumes_);
  EXPECT_EQ(full.threats.size(), 1U);
  EXPECT_EQ(full.suspicious,
            (std::vector<std::string>{"C:\\Program Files\\TOOLBAR\\bar.dll",
                                      "C:\\Windows\\System32\\drivers\\known.sys", "C:\\Windows\\odd.dll"}));
  EXPECT_EQ(full.walked, static_cast<std::int32_t>(Files().size()));
  EXPECT_EQ(full.digests.size(), 4U);  // the four executables
}

}  // namespace
}  // namespace pexa::scanner
