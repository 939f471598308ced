#include "scanner/engine/scan_coverage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/path_tokens.h"
#include "platform/shell_folders.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

// Which gaps make a scan not clean, by mode: a Full scan is asked for every drive; a Quick scan for the
// Windows folder's; a Custom scan for its targets. A locked volume counts where the map is the
// machine's own, but for a Quick scan that found its Windows folder.
TEST(PlanCoverage, WhatEachModeIsAskedFor) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"win/Windows/System32", "data/Docs", "empty"});
  const std::string mountInfo =
      "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n"
      "40 22 8:2 / " +
      (dir / "win").string() +
      " rw - ntfs3 /dev/sda2 rw\n"
      "41 22 8:3 / " +
      (dir / "data").string() +
      " rw - vfat /dev/sda3 rw\n"
      "42 22 8:4 / " +
      (dir / "empty").string() + " rw - ntfs3 /dev/sda4 rw\n";
  const platform::DriveMap machine = platform::DriveMap::FromMounts(mountInfo);
  ASSERT_EQ(machine.Target('C'), dir / "win");
  const auto given = platform::DriveMap::FromLetters({{'C', dir / "win"}, {'D', dir / "empty"}});
  const common::FolderTable folders = common::BuildFolderTable(platform::SpecialFolders(machine, "Demo"));
  const std::vector<platform::LockedVolume> locked{{"/dev/sdb3"}};
  // The mount table says nothing of "empty" for the given map: nothing is mounted on it there.
  const std::string noMounts = "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n";
  const struct {
    const char* name;
    common::ScanMode mode;
    std::vector<std::string> targets;
    const platform::DriveMap* drives;
    std::string mounts;
    std::vector<platform::LockedVolume> locked;
    const char* shortfall;  // nullptr: complete
  } cases[] = {
      {"full, all there", common::ScanMode::Full, {"C:", "D:", "E:"}, &machine, mountInfo, {}, nullptr},
      {"full, locked", common::ScanMode::Full, {"C:", "D:", "E:"}, &machine, mountInfo, locked, "/dev/sdb3"},
      {"quick with Windows, locked",
       common::ScanMode::Quick,
       {"C:\\Windows"},
       &machine,
       mountInfo,
       locked,
       nullptr},
      {"custom, locked", common::ScanMode::Custom, {"D:\\Docs"}, &machine, mountInfo, locked, "/dev/sdb3"},
      {"given map, locked", common::ScanMode::Full, {"C:"}, &*given, mountInfo, locked, nullptr},
      {"full, D: not mounted", common::ScanMode::Full, {"C:", "D:"}, &*given, noMounts, {}, "D:"},
      {"quick, D: not mounted", common::ScanMode::Quick, {"C:\\Windows"}, &*given, noMounts, {}, nullptr},
      {"custom, missing folder", common::ScanMode::Custom, {"C:\\Gone"}, &*given, noMounts, {}, "C:\\Gone"},
      {"custom, empty folder",
       common::ScanMode::Custom,
       {"C:\\Windows\\System32"},
       &*given,
       noMounts,
       {},
       nullptr},
  };
  for (const auto& c : cases) {
    const ScanCoverage coverage = PlanCoverage(c.mode, c.targets, *c.drives, folders, c.mounts, c.locked);
    const Uncovered* gap = coverage.FirstShortfall();
    if (c.shortfall == nullptr) {
      EXPECT_EQ(gap, nullptr) << c.name << ": " << (gap != nullptr ? gap->name + " " + gap->reason : "");
    } else {
      ASSERT_NE(gap, nullptr) << c.name;
      EXPECT_EQ(gap->name, c.shortfall) << c.name;
    }
    // Every drive of the map is named, scanned or not, and never both; every locked volume is named.
    for (const char letter : c.drives->Letters()) {
      const bool scanned = std::any_of(coverage.scanned.begin(), coverage.scanned.end(),
                                       [&](const CoveredTarget& t) { return t.letter == letter; });
      const auto notScanned =
          std::count_if(coverage.notScanned.begin(), coverage.notScanned.end(), [&](const Uncovered& u) {
            return u.name == std::string{letter, ':'};
          });
      EXPECT_EQ(notScanned, scanned ? 0 : 1) << c.name << ": " << letter;
    }
    for (const platform::LockedVolume& volume : c.locked) {
      EXPECT_EQ(std::count_if(coverage.notScanned.begin(), coverage.notScanned.end(),
                              [&](const Uncovered& u) {
                                return u.name == volume.device && u.reason == kBitLockerText;
                              }),
                1)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace pexa::scanner
