#pragma once
// A Windows drive on disk (C: with Windows\System32 and a profile) with a database set built in memory,
// for the detection rules and the scan job.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/codec.h"
#include "common/database/database_set.h"
#include "common/file_digest.h"
#include "common/path_tokens.h"
#include "platform/drive_map.h"
#include "platform/entry_beneath.h"
#include "platform/shell_folders.h"
#include "scanner/engine/detection.h"
#include "scanner/engine/job_state.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {

class EngineFixture : public testing::Test {
 protected:
  EngineFixture()
      : drives_(MakeDrive()),
        folders_(common::BuildFolderTable(platform::SpecialFolders(drives_, "Demo"))),
        keys_{common::KeyStream{52845, 22719}, 14972, 20947, 28201, 11157} {}

  // Writes a file below C: (a Windows-form path) and returns that path.
  std::string PutFile(const std::string& windowsPath, std::string_view content) {
    test::WriteFile(Native(windowsPath), content);
    return windowsPath;
  }
  [[nodiscard]] std::filesystem::path Native(const std::string& windowsPath) const {
    return *drives_.ToNative(windowsPath);
  }
  // A threat as the scan reports it: with the identity, the digest and the size of the file at the path.
  [[nodiscard]] ThreatResult Found(const std::string& name, const std::string& windowsPath) const {
    const std::filesystem::path native = Native(windowsPath);
    return {name, windowsPath, platform::IdentityOf(native), common::FileDigest(native),
            platform::SizeOf(native)};
  }
  [[nodiscard]] std::string KeyOf(const std::string& windowsPath) const {
    return database::DigestKey(common::FileDigest(Native(windowsPath)));
  }

  static database::LookupList Lookup(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\r\n";
    }
    return database::LookupList(text);
  }
  [[nodiscard]] std::string Entry(std::string_view plain) const {
    return common::EncodeLine(plain, keys_.entryKey, keys_.stream);
  }
  [[nodiscard]] std::string Name(std::string_view plain) const {
    return common::EncodeLine(plain, keys_.threatNameKey, keys_.stream);
  }

  Detector MakeDetector() { return Detector(databases_, folders_, keys_, drives_, state_); }

  test::TempDir dir_;
  platform::DriveMap drives_;
  common::FolderTable folders_;
  common::CodecKeys keys_;
  database::DatabaseSet databases_;
  JobState state_;

 private:
  platform::DriveMap MakeDrive() {
    test::MakeFolders(dir_ / "c",
                      {"Windows/System32/drivers", "Users/Demo/AppData/Local/Temp", "Program Files"});
    return platform::DriveMap::FromDosDevices(test::MakeDosDevices(dir_ / "dosdevices", {{'c', dir_ / "c"}}));
  }
};

}  // namespace pexa::scanner
