#pragma once
// A Threat Net world: a program directory on a Windows drive C: (its drive map also has a drive D:),
// this build's vendor.ini, and Threat Net lists built by pexa-sigtool from sources the test writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/file_digest.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {

namespace fs = std::filesystem;

class ThreatNetFixture : public testing::Test {
 protected:
  ThreatNetFixture() {
    MakeFolders(drive_, {"Windows/system32/drivers", "Users/Demo/AppData/Local/Temp", "Program Files/Apps"});
    fs::create_directories(other_);
    fs::create_directories(program_);
    MakeDosDevices(program_ / "dosdevices", {{'c', drive_}, {'d', other_}});
    fs::copy_file(fs::path(PEXA_PROGRAM_DIR) / "vendor.ini", program_ / "vendor.ini");
  }

  // Writes the source files (name → content) and builds the whole set into the program directory.
  void BuildLists(const std::map<std::string, std::string>& sources = {}) {
    fs::create_directories(sources_);
    for (const auto& [name, content] : sources) {
      WriteFile(sources_ / name, content);
    }
    const CommandResult built =
        RunCommand(ShellQuote(std::string(PEXA_PROGRAM_DIR) + "/pexa-sigtool") + " --program-dir " +
                   ShellQuote(program_.string()) + " build " + ShellQuote(sources_.string()) + " " +
                   ShellQuote(program_.string()) + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;
  }

  // A file of exactly `size` bytes that starts with `head`.
  static std::string Sized(std::size_t size, std::string_view head = "MZ") {
    std::string bytes(head);
    bytes.resize(size, 'x');
    return bytes;
  }

  // Writes a file whose digest text starts with `first`, trying contents in turn; its digest.
  static std::string WriteWithDigestStart(const fs::path& file, char first) {
    for (int i = 0;; ++i) {
      WriteFile(file, "MZ " + std::to_string(i));
      std::string digest = common::FileDigest(file);
      if (digest.front() == first) {
        return digest;
      }
    }
  }

  TempDir dir_;
  fs::path drive_ = dir_ / "drive_c";
  fs::path other_ = dir_ / "drive_d";
  fs::path program_ = drive_ / "Program Files/Pexa";
  fs::path sources_ = dir_ / "sources";
  fs::path apps_ = drive_ / "Program Files/Apps";
  fs::path drivers_ = drive_ / "Windows/system32/drivers";
  fs::path temp_ = drive_ / "Users/Demo/AppData/Local/Temp";
};

}  // namespace pexa::test
