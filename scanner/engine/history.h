#pragma once
// The history log his.log (one "name,path,date" line per removed threat) and the hand-off lists the
// submitter reads: SF.txt, False.txt and lib76.dat in data. All are CR LF text in the program
// directory, written whole through a temporary file, so a crash leaves the old or the new file, never
// half of one.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pexa::engine {

inline constexpr const char* kHistoryFile = "his.log";
inline constexpr const char* kSampleListFile = "SF.txt";
inline constexpr const char* kFalsePositiveFile = "False.txt";
inline constexpr const char* kDigestListFile = "data/lib76.dat";
inline constexpr const char* kSubmitterProgram = "PexaSubmit";
inline constexpr const char* kSubmitSampleArgument = "ok";
inline constexpr const char* kFalsePositiveArgument = "p";

// Appends the records after the log's last line. The scanner never creates his.log (the console does at
// its start): a missing or unreadable log throws FileOpenError and the records are not written.
void AppendHistory(const std::filesystem::path& programDir, const std::vector<std::string>& records);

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

// "Clear All": his.log emptied to 0 bytes. Throws FileOpenError.
void ClearHistory(const std::filesystem::path& programDir);

// "Copy To Clipboard": the log's lines, each ended by a line feed. Throws FileOpenError.
std::string HistoryClipboardText(const std::filesystem::path& programDir);

// A row of the "Suspicious File" list: its text is the file's full path.
struct SuspiciousRow {
  bool checked = true;
  std::string path;
};

// "Submit Sample": SF.txt from every row of the suspicious list, its check box set or not (the
// submitter takes the whole list); when Quick is the selected mode, lib76.dat in data replaced by the
// examined digests. Throws FileOpenError, in which case the submitter must not be started. True when it
// is to be started with kSubmitSampleArgument: the list has a row.
bool WriteSubmitSampleFiles(const std::filesystem::path& programDir,
                            std::span<const SuspiciousRow> suspiciousRows, bool quickSelected,
                            const std::vector<std::string>& examinedDigests);

// "Report False Positive": False.txt with the one path. Nothing is reported: false when it could not be
// written, in which case the submitter is not started.
bool WriteFalsePositive(const std::filesystem::path& programDir, const std::string& path) noexcept;

}  // namespace pexa::engine
