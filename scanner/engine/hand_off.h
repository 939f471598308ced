#pragma once
// The hand-off lists the submitter reads: SF.txt, False.txt and lib76.dat in data. CR LF text in the
// program directory, written whole through a temporary file, so a crash leaves the old or the new file,
// never half of one.

#include <filesystem>
#include <string>
#include <vector>

#include "common/control_character.h"
#include "common/result.h"

namespace pexa::scanner {

inline constexpr const char* kSampleListFile = "SF.txt";
inline constexpr const char* kFalsePositiveFile = "False.txt";
inline constexpr const char* kDigestListFile = "data/lib76.dat";
inline constexpr const char* kSubmitterProgram = "PexaSubmit";
inline constexpr const char* kSubmitSampleArgument = "ok";
inline constexpr const char* kFalsePositiveArgument = "p";

struct SampleHandOff {
  // The submitter is to be started with kSubmitSampleArgument: SF.txt has an entry.
  bool startSubmitter = false;
  // The paths (and digests) whose text holds a line break or another control character: the submitter
  // would read them as other paths, so they are not in the lists. The user is to be told.
  std::vector<common::LeftOutEntry> leftOut;
};

// "Submit Sample": SF.txt from every path of the suspicious list, chosen or not (the submitter takes
// the whole list); when Quick is the selected mode, lib76.dat in data replaced by the examined digests.
// Throws FileOpenError, in which case the submitter must not be started.
SampleHandOff WriteSubmitSampleFiles(const std::filesystem::path& programDir,
                                     std::vector<std::string> suspiciousPaths, bool quickSelected,
                                     std::vector<std::string> examinedDigests);

// "Report False Positive": False.txt with the one path; the submitter is started when it was written.
// Refused, with the text the user reads, for a path holding a line break or another control character
// (nothing is written). Unwritable when the file could not be written, which is not reported.
common::Status WriteFalsePositive(const std::filesystem::path& programDir, const std::string& path);

}  // namespace pexa::scanner
