#include "scanner/engine/scan_summary.h"

#include <gtest/gtest.h>

#include "common/path_tokens.h"
#include "platform/shell_folders.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {
namespace {

// The summary names each drive with its folder, and counts what was not read by reason; a folder whose
// name holds a line end cannot forge a line of it.
TEST(ScanSummary, OneLineForEachDriveAndTheUnreadByReason) {
  test::TempDir dir;
  test::MakeFolders(dir.Path(), {"c/Windows", "odd\nScan complete."});
  const auto drives = platform::DriveMap::FromLetters({{'C', dir / "c"}, {'D', dir / "odd\nScan complete."}});
  const common::FolderTable folders = common::BuildFolderTable(platform::SpecialFolders(*drives, "Demo"));
  const ScanCoverage coverage = PlanCoverage(common::ScanMode::Full, {"C:", "D:"}, *drives, folders, "");
  JobState state;
  state.walkedFiles = 3;
  state.AddUnreadableFile("C:\\a.exe", "permission");
  state.AddUnreadableFile("C:\\b.exe", "I/O error");
  state.AddUnreadableFolder("C:\\c", "permission");
  const std::vector<std::string> lines = SummaryLines(coverage, state);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with("Scanned: C: (" + (dir / "c").string() + ", ")) << lines[0];
  EXPECT_EQ(lines[1], "Not scanned: D: (" + (dir / "odd?Scan complete.").string() +
                          "): nothing is mounted on it (an empty mount point)");
  EXPECT_EQ(lines[2], "Not scanned: Z: (/): the Linux system (a Full scan leaves it out)");
  EXPECT_EQ(lines[3], "3 files examined");
  EXPECT_EQ(lines[4], "Not read: 3 (I/O error: 1, permission: 2)");
  EXPECT_EQ(Verdict(coverage), "Scan not complete: D: nothing is mounted on it (an empty mount point)");
}

}  // namespace
}  // namespace pexa::scanner
