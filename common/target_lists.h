#pragma once
// The scan target lists of the program directory: path.ls, the folders the next scan walks (no
// trailing backslash; a drive as "C:"), and path1.ls, the folders remembered for a Custom scan (as the
// folder dialog returns them: "C:\" for a drive root, "C:\Tools" for any other folder).
//
// A folder whose name holds a line break or another control character is never written into either: the
// scanner would read it as other folders. Each writer leaves such folders out and returns them; the
// caller tells the user and starts no scan, which would walk less than was asked for.

#include <filesystem>
#include <string>
#include <vector>

#include "common/control_character.h"
#include "common/path_tokens.h"
#include "common/scan_mode.h"
#include "platform/drive_map.h"

namespace pexa::common {

inline constexpr const char* kTargetListFile = "path.ls";
inline constexpr const char* kCustomFolderFile = "path1.ls";

// path1.ls sorted ignoring case, later duplicates dropped (the first spelling in the file survives).
// Throws FileOpenError.
std::vector<std::string> ReadCustomFolders(const std::filesystem::path& programDir);

// What a Quick scan says when no mapped drive holds a Windows folder: it would have nothing to walk.
inline constexpr const char* kNoWindowsFolderText = "No Windows folder was found on any mapped drive";
[[nodiscard]] bool HasWindowsFolder(const FolderTable& folders);

// path1.ls with the folders, in order.
[[nodiscard]] std::vector<LeftOutEntry> WriteCustomFolders(const std::filesystem::path& programDir,
                                                           std::vector<std::string> folders);

// path.ls with exactly one line: the Windows folder.
[[nodiscard]] std::vector<LeftOutEntry> WriteQuickTargets(const std::filesystem::path& programDir,
                                                          const FolderTable& folders);

// path.ls with every drive, A to Z, that is removable or fixed, as "X:".
void WriteFullTargets(const std::filesystem::path& programDir, const platform::DriveMap& drives);

// path.ls with the given folders, one trailing backslash removed from each: the scan appends "\*.*".
[[nodiscard]] std::vector<LeftOutEntry> WriteScanTargets(const std::filesystem::path& programDir,
                                                         std::vector<std::string> folders);

// path.ls for a scan of the mode, written as the scan starts: Quick the Windows folder, Full the drives. A
// Custom scan walks path.ls as the folder picker (or whoever asked for the scan) wrote it: it writes
// nothing. Throws FileOpenError.
[[nodiscard]] std::vector<LeftOutEntry> WriteModeTargets(ScanMode mode,
                                                         const std::filesystem::path& programDir,
                                                         const FolderTable& folders,
                                                         const platform::DriveMap& drives);

// path.ls from the sorted, duplicate-free path1.ls, one trailing backslash removed from each entry.
[[nodiscard]] std::vector<LeftOutEntry> WriteCustomTargets(const std::filesystem::path& programDir);

// What a scan's known-files pass depends on: whether the first target is the system drive, the System
// folder or the Windows folder (ASCII case ignored). False for an empty list.
bool FirstTargetIsSystem(const std::vector<std::string>& targets, const FolderTable& folders);

}  // namespace pexa::common
