// pexa-scan and pexa-scan-image: the drive scanner loads none of the libraries that read disk images,
// and hands a run with --image to its twin beside it, which root starts only from a checked file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

class ImageStartTest : public test::ScanCliTest {
 protected:
  // pexa-scan run from `folder` with an image that is not there: what the image layer says of it, or
  // why it could not be reached. A report is asked for, to be ended with the reason.
  Run ImageRunFrom(const fs::path& folder) {
    const auto err = dir_ / "image-stderr.txt";
    const auto result =
        test::RunCommand(Quote(folder / "pexa-scan") + " --program-dir " + Quote(program_) + " --report " +
                         Quote(report_) + " --image " + Quote(dir_ / "no-such.img") + " c 2>" + Quote(err));
    return {result.status, result.output, test::ReadFile(err)};
  }

  // A folder holding copies of the programs named.
  fs::path FolderWith(std::initializer_list<const char*> programs) {
    fs::path folder = dir_ / "installed";
    fs::create_directories(folder);
    for (const char* program : programs) {
      fs::copy_file(kBuildProgramDir / program, folder / program);
    }
    return folder;
  }

  fs::path report_ = dir_ / "report.jsonl";
};

TEST_F(ImageStartTest, TheDriveScannerLinksNoLibraryOfTheImageLayer) {
  const auto libraries = [](const char* program) {
    const test::CommandResult ldd = test::RunCommand("ldd " + Quote(kBuildProgramDir / program));
    EXPECT_EQ(ldd.status, 0) << ldd.output;
    return ldd.output;
  };
  // The twin does link The Sleuth Kit: the word looked for is the one ldd prints for it.
  EXPECT_NE(libraries("pexa-scan-image").find("libtsk"), std::string::npos);
  const std::string scanner = libraries("pexa-scan");
  for (const char* library : {"libtsk", "libqcow", "libbde", "libewf", "libvhdi", "libvmdk"}) {
    EXPECT_EQ(scanner.find(library), std::string::npos) << library << " in\n" << scanner;
  }
}

TEST_F(ImageStartTest, TheImageScannerTakesTheSameCommandLine) {
  const auto help = [](const char* program) {
    return test::RunCommand(Quote(kBuildProgramDir / program) + " --help").output;
  };
  EXPECT_EQ(help("pexa-scan-image"), help("pexa-scan"));
}

TEST_F(ImageStartTest, AnImageRunGoesOnInTheTwinBesideTheScanner) {
  const Run run = ImageRunFrom(kBuildProgramDir);
  EXPECT_EQ(run.status, 2);
  // The image layer's own answer: the file is named, and the hand-over did not fail.
  EXPECT_NE(run.err.find("no-such.img"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("cannot be started"), std::string::npos) << run.err;
}

TEST_F(ImageStartTest, AnImageRunWithoutTheTwinEndsWithTheReasonInTheReport) {
  const Run run = ImageRunFrom(FolderWith({"pexa-scan"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("pexa-scan: disk images are read by pexa-scan-image, which cannot be started"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("reinstall"), std::string::npos) << run.err;
  const std::string report = test::ReadFile(report_);
  EXPECT_NE(report.find("pexa-scan-image, which cannot be started"), std::string::npos) << report;
  EXPECT_NE(report.find("\"failed\""), std::string::npos) << report;
}

TEST_F(ImageStartTest, RootStartsNoTwinAnotherUserCouldChange) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root checks the program it starts; an ordinary user's twin is the user's own";
  }
  const fs::path folder = FolderWith({"pexa-scan", "pexa-scan-image"});
  fs::permissions(folder / "pexa-scan-image", fs::perms::others_write, fs::perm_options::add);
  const Run refused = ImageRunFrom(folder);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cannot be started: the program " + (folder / "pexa-scan-image").string() +
                             " is not started: a user other than root can write"),
            std::string::npos)
      << refused.err;

  // The same file, once only root can write it, is started.
  fs::permissions(folder / "pexa-scan-image", fs::perms::others_write, fs::perm_options::remove);
  const Run started = ImageRunFrom(folder);
  EXPECT_EQ(started.status, 2);
  EXPECT_NE(started.err.find("no-such.img"), std::string::npos) << started.err;
  EXPECT_EQ(started.err.find("cannot be started"), std::string::npos) << started.err;
}

}  // namespace
}  // namespace pexa
