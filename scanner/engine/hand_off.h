#pragma once
// The hand-off lists the submitter reads: SF.txt, False.txt and lib76.dat in data. CR LF text in the
// program directory, written whole through a temporary file, so a crash leaves the old or the new file,
// never half of one.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pexa::scanner {

inline constexpr const char* kSampleListFile = "SF.txt";
inline constexpr const char* kFalsePositiveFile = "False.txt";
inline constexpr const char* kDigestListFile = "data/lib76.dat";
inline constexpr const char* kSubmitterProgram = "PexaSubmit";
inline constexpr const char* kSubmitSampleArgument = "ok";
inline constexpr const char* kFalsePositiveArgument = "p";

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

}  // namespace pexa::scanner
