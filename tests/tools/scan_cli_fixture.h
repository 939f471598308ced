#pragma once
// pexa-scan as a black box: a program directory of its own (this build's vendor.ini, a drive map whose
// C: is a folder of the test), a database set built there by pexa-sigtool, and the scanner's output
// and exit status.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace pexa::test {

class ScanCliTest : public testing::Test {
 protected:
  inline static const std::filesystem::path kBuildProgramDir = PEXA_PROGRAM_DIR;

  ScanCliTest() {
    std::filesystem::create_directories(program_ / "data");
    std::filesystem::copy_file(kBuildProgramDir / "vendor.ini", program_ / "vendor.ini");
    MakeDosDevices(program_ / "dosdevices", {{'c', drive_}});
  }

  static std::string Quote(const std::filesystem::path& path) { return ShellQuote(path.string()); }

  // A file on the test's C: drive, by its path below the drive's folder.
  std::filesystem::path Put(const std::string& relative, std::string_view content) {
    WriteFile(drive_ / relative, content);
    return drive_ / relative;
  }
  // A database source file (the format of demo/database).
  void Source(const std::string& name, std::string_view content) { WriteFile(source_ / name, content); }

  void BuildDatabase() {
    const auto built =
        RunCommand(Quote(kBuildProgramDir / "pexa-sigtool") + " --program-dir " + Quote(program_) +
                   " build " + Quote(source_) + " " + Quote(program_) + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };
  // `launcher` goes between the environment and the scanner: more variables, or a command that runs it.
  Run Scan(const std::string& args, const std::string& launcher = "") {
    const auto err = dir_ / "stderr.txt";
    const auto result = RunCommand("env -u PEXA_DOSDEVICES PEXA_WINUSER=Demo " + launcher + " " +
                                   Quote(kBuildProgramDir / "pexa-scan") + " --program-dir " +
                                   Quote(program_) + " " + args + " 2>" + Quote(err));
    return {result.status, result.output, ReadFile(err)};
  }

  TempDir dir_;
  std::filesystem::path program_ = dir_ / "program";
  std::filesystem::path drive_ = dir_ / "drive_c";
  std::filesystem::path source_ = dir_ / "source";
};

}  // namespace pexa::test
