/*
 * Keeps the threat log as plain lines in one file under the program directory. Appending reads all
 * the lines, adds the accepted records and writes the whole file back, while the view splits each
 * line at commas and the clipboard text joins the lines as they stand. No state is held between
 * calls, so each one works from the file as it is then.
 */
#include "common/history_log.h"

#include <algorithm>

#include "common/path_tokens.h"
#include "common/text_file.h"

namespace pexa::common {
namespace {

constexpr std::size_t kHistoryFields = 3;

std::string DamagedLineText(std::size_t lineNumber, std::size_t fields) {
  return "Line " + std::to_string(lineNumber) + " of " + kHistoryFile + " has " + std::to_string(fields) +
         " of its 3 fields (threat name, path, date); the lines after it are not listed.";
}

}  // namespace

std::vector<LeftOutEntry> AppendHistory(const std::filesystem::path& programDir,
                                        std::vector<std::string> records) {
  const std::filesystem::path file = programDir / kHistoryFile;
  std::vector<std::string> lines = ReadTextLines(file);
  std::vector<LeftOutEntry> leftOut = TakeEntriesWithControlCharacters(kHistoryFile, records);
  lines.insert(lines.end(), records.begin(), records.end());
  WriteTextLines(file, lines);
  return leftOut;
}

HistoryView ReadHistoryView(const std::filesystem::path& programDir) {
  const std::vector<std::string> lines = ReadTextLines(programDir / kHistoryFile);
  HistoryView view;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> pieces;
    SplitText(lines[i], ',', pieces);
    // The count is taken before the cut to three, so surplus commas are no error: "a,b,c,d" shows
    // a, b and c. "a,b" shows two cells, then sets the error for that line and ends the listing.
    const std::size_t fields = pieces.size();
    pieces.resize(std::min(fields, kHistoryFields));
    view.rows.push_back({std::move(pieces)});
    if (fields < kHistoryFields) {
      view.error = DamagedLineText(i + 1, fields);
      break;
    }
  }
  return view;
}

void CreateHistoryIfMissing(const std::filesystem::path& programDir) {
  const std::filesystem::path file = programDir / kHistoryFile;
  std::error_code error;
  // The link itself is asked about, not its target, so a link whose target is gone still counts as
  // an existing log.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
    WriteWholeFile(file, "");
  }
}

void ClearHistory(const std::filesystem::path& programDir) {
  WriteWholeFile(programDir / kHistoryFile, "");
}

std::string HistoryClipboardText(const std::filesystem::path& programDir) {
  std::string text;
  for (const std::string& line : ReadTextLines(programDir / kHistoryFile)) {
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace pexa::common
