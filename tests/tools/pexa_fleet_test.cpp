// pexa-fleet on real disk images: six Windows disks, one of them damaged, scanned by the local pool and
// by a single-node Slurm that the test starts. The merged report holds every threat of the five with
// its image, lists the damaged one as failed with its reason, and is the same whichever engine ran it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/escaped_field.h"
#include "common/file_digest.h"
#include "tests/support/single_node_slurm.h"
#include "tests/support/windows_disk_image.h"
#include "tests/tools/scan_cli_fixture.h"
#include "tools/pexa-fleet/engine/json_reader.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;
using common::JsonArray;
using common::JsonObject;
using common::JsonValue;
using test::LayoutFile;

const fs::path kSchema = fs::path(PEXA_SOURCE_DIR) / "docs" / "report.schema.json";
const fs::path kValidator = fs::path(PEXA_SOURCE_DIR) / "tests" / "tools" / "validate_report.py";

struct Planted {
  std::string rule;
  std::string bytes;
};
const Planted kSystem{"Trojan.System", "MZ the threat in System32"};
const Planted kDocuments{"Trojan.Documents", "MZ the threat in the documents"};
const Planted kData{"Trojan.Data", "MZ the threat on the data partition"};
const Planted kTemp{"Trojan.Temp", "MZ the threat in Temp"};

// The five good disks, each built once per build of this test program; their names as the fleet gets
// them, spaces, quotes and a line break among them.
struct FleetDisk {
  std::string name;
  test::DiskLayout layout;
  std::vector<std::pair<std::string, std::string>> threats;  // rule, Windows path
};

const std::vector<FleetDisk>& Disks() {
  static const std::vector<FleetDisk> disks = [] {
    const std::vector<LayoutFile> windows = {{"Windows\\System32\\notepad.exe", "MZ a clean notepad"},
                                             {"Windows\\win.ini", "[fonts]\r\n"}};
    auto with = [&windows](std::vector<LayoutFile> more) {
      more.insert(more.begin(), windows.begin(), windows.end());
      return more;
    };
    return std::vector<FleetDisk>{
        {"office-1.raw",
         test::WindowsGptLayout(with({{"Windows\\System32\\evil.exe", kSystem.bytes}})),
         {{kSystem.rule, "C:\\Windows\\System32\\evil.exe"}}},
        {"clean one.raw", test::WindowsGptLayout(windows), {}},
        {"it's \"two\".raw",
         test::WindowsGptLayout(with({{"Users\\Demo\\Documents\\invoice.exe", kDocuments.bytes}}),
                                {{"Backup\\dropper.exe", kData.bytes}}),
         {{kDocuments.rule, "C:\\Users\\Demo\\Documents\\invoice.exe"},
          {kData.rule, "F:\\Backup\\dropper.exe"}}},
        {"line\nbreak.raw", test::WindowsMbrLayout(windows), {}},
        {"$(touch pwned).raw",
         test::WindowsGptLayout(
             with({{"Windows\\Temp\\x.exe", kTemp.bytes}, {"Windows\\Temp\\y.exe", kSystem.bytes}})),
         {{kTemp.rule, "C:\\Windows\\Temp\\x.exe"}, {kSystem.rule, "C:\\Windows\\Temp\\y.exe"}}},
    };
  }();
  return disks;
}

const test::CachedDisk& Cached(std::size_t index) {
  static std::vector<std::unique_ptr<test::CachedDisk>> cached;
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < Disks().size(); ++i) {
      cached.push_back(
          std::make_unique<test::CachedDisk>("pexa-fleet-" + std::to_string(i), Disks()[i].layout));
    }
  });
  return *cached[index];
}

// One line of the merged report, read back.
std::vector<JsonValue> Records(const fs::path& report) {
  std::vector<JsonValue> records;
  std::istringstream lines(test::ReadFile(report));
  for (std::string line; std::getline(lines, line);) {
    auto record = fleet::ReadJson(line);
    EXPECT_TRUE(record.has_value()) << line;
    if (record) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

// A record without what differs from one run to the next: its time, and which engine ran the fleet.
JsonValue Comparable(JsonValue record) {
  auto& fields = std::get<JsonObject>(record.Get());
  fields.Set("@timestamp", "");
  JsonObject& pexa = fields.Child("pexa");
  if (pexa.Find("fleet") != nullptr) {
    pexa.Child("fleet").Set("engine", "");
    fields.Child("host").Set("name", "");
  }
  return record;
}

class PexaFleetTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    if (test::RunCommand("python3 -c 'import jsonschema' 2>&1").status != 0) {
      GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh installs it)";
    }
    std::string threats;
    for (const Planted& planted : {kSystem, kDocuments, kData, kTemp}) {
      test::WriteFile(dir_ / "digested", planted.bytes);
      threats += common::FileDigest(dir_ / "digested") + "," + planted.rule + "\n";
    }
    Source("threats.txt", threats);
    BuildDatabase();
    // The fleet's images by the names it gets, in a folder whose name has a space and a quote too.
    fs::create_directories(images_);
    for (std::size_t i = 0; i < Disks().size(); ++i) {
      fs::create_symlink(Cached(i).Image(test::ImageFormat::kRaw), images_ / Disks()[i].name);
      images.push_back((images_ / Disks()[i].name).string());
    }
    // The damaged one: a disk cut off after its first MiB, its partitions gone with the rest.
    test::TruncatedCopy(Cached(1).Image(test::ImageFormat::kRaw), images_ / "damaged.raw", 1 << 20);
    images.insert(images.begin() + 3, (images_ / "damaged.raw").string());
  }

  struct FleetRun {
    int status;
    std::string out;
    std::string err;
  };
  FleetRun Fleet(const std::string& args, const std::string& environment = "") {
    std::string named;
    for (const std::string& image : images) {
      named += ' ';  // piece by piece: GCC at -O3 takes a literal before a temporary for an overlapping copy
      named += test::ShellQuote(image);
    }
    const auto result =
        test::RunCommand("cd " + Quote(dir_.Path()) + " && " + environment + " env -u PEXA_DOSDEVICES " +
                         Quote(kBuildProgramDir / "pexa-fleet") + " --program-dir " + Quote(program_) + " " +
                         args + " --" + named + " 2>" + Quote(dir_ / "fleet.err"));
    return {result.status, result.output, test::ReadFile(dir_ / "fleet.err")};
  }

  static test::CommandResult Validate(const fs::path& report) {
    return test::RunCommand("python3 " + Quote(kValidator) + " --fleet " + Quote(kSchema) + " " +
                            Quote(report) + " 2>&1");
  }

  // What a merged report must say about these six images, whichever engine made it.
  void ExpectTheFleet(const fs::path& report, const FleetRun& run) {
    ASSERT_EQ(run.status, 2) << run.err;  // the damaged image could not be scanned
    const auto valid = Validate(report);
    EXPECT_EQ(valid.status, 0) << valid.output;
    const std::vector<JsonValue> records = Records(report);
    ASSERT_FALSE(records.empty());
    std::set<std::tuple<std::string, std::string, std::string>> found;
    for (const JsonValue& record : records) {
      if (fleet::TextAt(record, {"pexa", "finding"}) == "threat") {
        found.emplace(*fleet::TextAt(record, {"pexa", "image"}), *fleet::TextAt(record, {"rule", "name"}),
                      *fleet::TextAt(record, {"file", "path"}));
        EXPECT_EQ(fleet::TextAt(record, {"host", "name"}),
                  fs::path(*fleet::TextAt(record, {"pexa", "image"})).filename().string());
      }
    }
    std::set<std::tuple<std::string, std::string, std::string>> planted;
    for (const auto& disk : Disks()) {
      for (const auto& [rule, path] : disk.threats) {
        planted.emplace((images_ / disk.name).string(), rule, path);
      }
    }
    EXPECT_EQ(found, planted);

    const JsonValue& summary = records.back();
    EXPECT_EQ(fleet::TextAt(summary, {"pexa", "status"}), "incomplete");
    EXPECT_EQ(fleet::IntegerAt(summary, {"pexa", "threats"}), static_cast<std::int64_t>(planted.size()));
    EXPECT_EQ(fleet::IntegerAt(summary, {"pexa", "fleet", "images"}), 6);
    EXPECT_EQ(fleet::IntegerAt(summary, {"pexa", "fleet", "clean"}), 2);
    EXPECT_EQ(fleet::IntegerAt(summary, {"pexa", "fleet", "with_threats"}), 3);
    EXPECT_EQ(fleet::IntegerAt(summary, {"pexa", "fleet", "failed"}), 1);
    const auto& tasks = std::get<JsonArray>(fleet::Member(summary, {"pexa", "fleet", "tasks"})->Get());
    ASSERT_EQ(tasks.size(), 6u);
    const JsonValue& damaged = tasks[3];
    EXPECT_EQ(fleet::TextAt(damaged, {"image"}), (images_ / "damaged.raw").string());
    EXPECT_EQ(fleet::TextAt(damaged, {"outcome"}), "failed");
    EXPECT_EQ(fleet::IntegerAt(damaged, {"exit_status"}), 2);
    // The reason: how the scan ended and its last word on standard error, as it said it.
    const std::string lastWord = *fleet::TextAt(damaged, {"last_error"});
    EXPECT_FALSE(lastWord.empty());
    std::string taskErr = test::ReadFile(work_ / "3.stderr");
    EXPECT_NE(taskErr.find(lastWord + "\n"), std::string::npos) << taskErr;
    EXPECT_EQ(fleet::TextAt(damaged, {"reason"}), "exit status 2: " + lastWord);
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u}) {
      EXPECT_NE(fleet::TextAt(tasks[i], {"outcome"}), "failed")
          << i << ": " << *fleet::TextAt(tasks[i], {"reason"});
    }
    // One line per image on standard output, the damaged one with its reason; no name ran as a command.
    EXPECT_NE(run.out.find("CLEAN\t" + common::EscapedField(images[1]) + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("THREATS\t" + common::EscapedField(images[2]) + "\t2\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("FAILED\t" + common::EscapedField(images[3]) + "\texit status 2: "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("images: 6 of 6 done, 0 running, 1 failed; threats so far: 5"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_TRUE(fs::exists(fs::path(report).replace_extension(".html")));
  }

  fs::path images_ = dir_ / "disk's images";
  fs::path work_ = dir_ / "fleet.jsonl.tasks";
  std::vector<std::string> images;
};

TEST_F(PexaFleetTest, TheLocalPoolMergesEveryThreatWithItsImageAndNamesTheDamagedImagesReason) {
  const FleetRun run = Fleet("--report fleet.jsonl --parallel 3");
  ExpectTheFleet(dir_ / "fleet.jsonl", run);
}

TEST_F(PexaFleetTest, ResumeScansAgainOnlyTheImagesWithoutACompleteReport) {
  ASSERT_EQ(Fleet("--report fleet.jsonl --parallel 2").status, 2);
  const std::string kept = test::ReadFile(work_ / "0.jsonl");
  // Image 2's scan cut short before its summary, and image 4's never ran.
  const std::string cut = test::ReadFile(work_ / "2.jsonl");
  test::WriteFile(work_ / "2.jsonl", cut.substr(0, cut.rfind('\n', cut.size() - 2) + 1));
  fs::remove(work_ / "4.jsonl");
  fs::remove(work_ / "4.exit");
  const FleetRun run = Fleet("--report fleet.jsonl --parallel 2 --resume");
  EXPECT_NE(run.err.find("4 of 6 images have a complete report and are not scanned again"), std::string::npos)
      << run.err;
  EXPECT_EQ(test::ReadFile(work_ / "0.jsonl"), kept);
  ExpectTheFleet(dir_ / "fleet.jsonl", run);
}

TEST_F(PexaFleetTest, SlurmGivesTheSameRecordsAsTheLocalPool) {
  test::SingleNodeSlurm slurm(dir_ / "slurm", 4);
  if (!slurm.Unavailable().empty()) {
    GTEST_SKIP() << slurm.Unavailable();
  }
  const FleetRun local = Fleet("--report local.jsonl --work local.tasks");
  ASSERT_EQ(local.status, 2) << local.err;
  // The job scripts name the work folder: one with a quote and a space in its name.
  work_ = dir_ / "Slurm's work";
  const FleetRun run =
      Fleet("--report fleet.jsonl --engine slurm --parallel 3 --work " + Quote(work_), slurm.Environment());
  ExpectTheFleet(dir_ / "fleet.jsonl", run);
  EXPECT_NE(run.err.find("Submitted Slurm job array "), std::string::npos) << run.err;
  // The gather job merged it, on the node, with nothing of ours but the work folder.
  EXPECT_EQ(test::ReadFile(work_ / "gathered"), "exit 2\n");
  const std::string script = test::ReadFile(work_ / "array.sh");
  EXPECT_EQ(script.find("disk"), std::string::npos) << "no image name in a job script: " << script;

  const std::vector<JsonValue> fromSlurm = Records(dir_ / "fleet.jsonl");
  const std::vector<JsonValue> fromLocal = Records(dir_ / "local.jsonl");
  ASSERT_EQ(fromSlurm.size(), fromLocal.size()) << test::ReadFile(dir_ / "fleet.jsonl") << "\n----\n"
                                                << test::ReadFile(dir_ / "local.jsonl");
  for (std::size_t i = 0; i < fromSlurm.size(); ++i) {
    EXPECT_EQ(common::JsonText(Comparable(fromSlurm[i])), common::JsonText(Comparable(fromLocal[i]))) << i;
  }
}

// The scans of a fleet share one installation and run at once: a scan of an image must neither write
// the installation's target list (path.ls) nor walk what another scan wrote there.
TEST_F(PexaFleetTest, ImageScansLeaveTheInstallationsTargetListAlone) {
  for (const char* mode : {"a", "c"}) {
    SCOPED_TRACE(mode);
    test::WriteFile(program_ / "path.ls", "Q:\\another scan's folder\r\n");
    const Run run = Scan("--image " + Quote(images[0]) + " " + mode);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("THREAT\tTrojan.System\tC:\\\\Windows\\\\System32\\\\evil.exe\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("Q:"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadFile(program_ / "path.ls"), "Q:\\another scan's folder\r\n");
  }
}

// BitLocker secrets through --keys: each image gets its own key file, handed to its scan by name; an
// image without one stays locked and is listed as failed. No secret is on a command line or in a file
// the fleet writes.
const test::CachedDisk& DiskWithBitLocker() {
  static const test::CachedDisk disk("pexa-fleet-bitlocker", [] {
    test::DiskLayout layout =
        test::WindowsGptLayout({{"Windows\\System32\\notepad.exe", "MZ a clean notepad"}});
    layout.partitions.push_back({test::PartitionRole::kBasicData,
                                 test::FileSystemKind::kNtfs,
                                 100,
                                 "Locked",
                                 {{"Secret\\payload.exe", "MZ the threat behind BitLocker"}},
                                 "bitlk-aes-xts-128"});
    return layout;
  }());
  return disk;
}

class PexaFleetKeysTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (const std::string missing = test::MissingImageTools(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    test::WriteFile(dir_ / "digested", "MZ the threat behind BitLocker");
    Source("threats.txt", common::FileDigest(dir_ / "digested") + ",Trojan.Locked\n");
    BuildDatabase();
  }
};

TEST_F(PexaFleetKeysTest, EachImageIsUnlockedWithTheKeyFileTheKeysFileNamesForIt) {
  const test::CachedDisk& disk = DiskWithBitLocker();
  const test::BitLockerKeys keys = test::BitLockerArchiveKeys(disk.Folder(), "bitlk-aes-xts-128");
  const fs::path dir = dir_.Path();
  const std::vector<std::string> images = {(dir / "by recovery key.raw").string(),
                                           (dir / "by 'password'.raw").string(),
                                           (dir / "no key.raw").string()};
  for (const std::string& image : images) {
    fs::create_symlink(disk.Image(test::ImageFormat::kRaw), image);
  }
  test::WriteFile(dir / "keys" / "recovery.txt", keys.recoveryPassword + "\r\n");
  test::WriteFile(dir / "keys" / "password.txt", keys.password + "\n");
  test::WriteFile(dir / "keys.tsv", images[0] + "\trecovery-key\t" +
                                        (dir / "keys" / "recovery.txt").string() + "\n" + images[1] +
                                        "\tpassword\t" + (dir / "keys" / "password.txt").string() + "\n");
  std::string named;
  for (const std::string& image : images) {
    named += ' ';
    named += test::ShellQuote(image);
  }
  const auto run = test::RunCommand("env -u PEXA_DOSDEVICES PEXA_WINUSER=Demo " +
                                    test::ShellQuote((PEXA_PROGRAM_DIR / fs::path("pexa-fleet")).string()) +
                                    " --program-dir " + test::ShellQuote(program_.string()) + " --report " +
                                    test::ShellQuote((dir / "fleet.jsonl").string()) + " --keys " +
                                    test::ShellQuote((dir / "keys.tsv").string()) + " --" + named + " 2>" +
                                    test::ShellQuote((dir / "fleet.err").string()));
  EXPECT_EQ(run.status, 2) << test::ReadFile(dir / "fleet.err");
  std::set<std::string> unlocked;
  for (const JsonValue& record : Records(dir / "fleet.jsonl")) {
    if (fleet::TextAt(record, {"pexa", "finding"}) == "threat" &&
        fleet::TextAt(record, {"file", "path"}) == "F:\\Secret\\payload.exe") {
      unlocked.insert(*fleet::TextAt(record, {"pexa", "image"}));
    }
  }
  EXPECT_EQ(unlocked, (std::set<std::string>{images[0], images[1]}));
  EXPECT_NE(run.output.find("FAILED\t" + images[2] + "\texit status 2: "), std::string::npos) << run.output;
  EXPECT_NE(test::ReadFile(dir / "fleet.jsonl.tasks" / "2.stderr").find("not unlocked"), std::string::npos);
  // Each scan got its key file by name, and nothing the fleet wrote holds a secret.
  EXPECT_NE(test::ReadFile(dir / "fleet.jsonl.tasks" / "0.args").find("--recovery-key-file"),
            std::string::npos);
  EXPECT_NE(test::ReadFile(dir / "fleet.jsonl.tasks" / "1.args").find("--password-file"), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_symlink() || !entry.is_regular_file() || entry.path().parent_path() == dir / "keys") {
      continue;
    }
    const std::string bytes = test::ReadFile(entry.path());
    for (const std::string& secret :
         {keys.recoveryPassword, keys.recoveryPassword.substr(0, 13), keys.password}) {
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace pexa
