/*
 * Writes path and digest lists for a separate submitter program; one function lets a failed write
 * throw, the other reports it as false.
 */
#include "scanner/engine/hand_off.h"

#include "common/text_file.h"

namespace pexa::scanner {

bool WriteSubmitSampleFiles(const std::filesystem::path& programDir,
                            std::span<const SuspiciousRow> suspiciousRows, bool quickSelected,
                            const std::vector<std::string>& examinedDigests) {
  std::vector<std::string> paths;
  for (const SuspiciousRow& row : suspiciousRows) {
    paths.push_back(row.path);
  }
  common::WriteTextLines(programDir / kSampleListFile, paths);
  if (quickSelected) {
    const std::filesystem::path digests = programDir / kDigestListFile;
    // The error_code overload keeps a failed removal from throwing, so the write is tried either
    // way.
    std::error_code ignored;
    std::filesystem::remove(digests, ignored);
    common::WriteTextLines(digests, examinedDigests);
  }
  return !suspiciousRows.empty();
}

bool WriteFalsePositive(const std::filesystem::path& programDir, const std::string& path) noexcept {
  // An exception leaving a noexcept function would end the program, so even a failed allocation
  // becomes false.
  try {
    common::WriteTextLines(programDir / kFalsePositiveFile, {path});
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pexa::scanner
