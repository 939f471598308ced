#pragma once
// The history log his.log: one "name,path,date" line per threat the scanner removed, shown by the log
// pages of the scanner and the console. CR LF text in the program directory, written whole through a
// temporary file, so a crash leaves the old or the new file, never half of one.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/control_character.h"

namespace pexa::common {

inline constexpr const char* kHistoryFile = "his.log";

// Appends the records after the log's last line. The scanner never creates his.log (the console does at
// its start): a missing or unreadable log throws FileOpenError and the records are not written. A record
// whose threat name or path holds a line break would add a line of its choosing to the log: such records,
// and those with any other control character, are left out and returned, for the user to be told.
std::vector<LeftOutEntry> AppendHistory(const std::filesystem::path& programDir,
                                        std::vector<std::string> records);

// One row of the log view: "Threat Name", "Path", "Date". A damaged line gives fewer cells.
struct HistoryRow {
  std::vector<std::string> cells;
};

// What the log view shows: the rows up to and including the first line with fewer than three fields,
// and the error that stopped the listing there.
struct HistoryView {
  std::vector<HistoryRow> rows;
  std::optional<std::string> error;
};

// Reads his.log for the log view; throws FileOpenError when it cannot be read (the view stays as is).
// Fields are split at every comma; fields after the third are not shown.
HistoryView ReadHistoryView(const std::filesystem::path& programDir);

// The console's start: a missing his.log is created empty, so the scanner has a log to append to. An
// existing log is never replaced, even one that cannot be read. Throws FileOpenError.
void CreateHistoryIfMissing(const std::filesystem::path& programDir);

// "Clear All": his.log emptied to 0 bytes. Throws FileOpenError.
void ClearHistory(const std::filesystem::path& programDir);

// "Copy To Clipboard": the log's lines, each ended by a line feed. Throws FileOpenError.
std::string HistoryClipboardText(const std::filesystem::path& programDir);

}  // namespace pexa::common
