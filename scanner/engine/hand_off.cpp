#include "scanner/engine/hand_off.h"

#include "common/file_error.h"
#include "common/text_file.h"

namespace pexa::scanner {

SampleHandOff WriteSubmitSampleFiles(const std::filesystem::path& programDir,
                                     std::vector<std::string> suspiciousPaths, bool quickSelected,
                                     std::vector<std::string> examinedDigests) {
  SampleHandOff handOff;
  handOff.leftOut = common::TakeEntriesWithControlCharacters(kSampleListFile, suspiciousPaths);
  common::WriteTextLines(programDir / kSampleListFile, suspiciousPaths);
  if (quickSelected) {
    const std::filesystem::path digests = programDir / kDigestListFile;
    std::error_code ignored;
    std::filesystem::remove(digests, ignored);
    std::vector<common::LeftOutEntry> badDigests =
        common::TakeEntriesWithControlCharacters(kDigestListFile, examinedDigests);
    handOff.leftOut.insert(handOff.leftOut.end(), badDigests.begin(), badDigests.end());
    common::WriteTextLines(digests, examinedDigests);
  }
  handOff.startSubmitter = !suspiciousPaths.empty();
  return handOff;
}

common::Status WriteFalsePositive(const std::filesystem::path& programDir, const std::string& path) {
  if (std::optional<std::string> why = common::WhyNotOneLine(path)) {
    return common::Error{common::ErrorKind::Refused,
                         common::LeftOutText({kFalsePositiveFile, path, std::move(*why)})};
  }
  try {
    common::WriteTextLines(programDir / kFalsePositiveFile, {path});
    return {};
  } catch (const common::FileOpenError& error) {
    return common::Error{common::ErrorKind::Unwritable, error.what()};
  }
}

}  // namespace pexa::scanner
