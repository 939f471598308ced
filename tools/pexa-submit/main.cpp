// pexa-submit: the console's sample submission without a window. The files are packed and uploaded into
// the same server folder as from the "Submit Sample" page.

#include <iostream>

#include "console/engine/sample_submission.h"
#include "platform/drive_map.h"
#include "tools/options/tool_main.h"
#include "tools/pexa-submit/options.h"

namespace {

namespace fs = std::filesystem;

// A native path as given; a Windows-form path through the drive map. Nothing for a Windows path on no
// mapped drive.
std::optional<fs::path> NativeFile(const pexa::platform::DriveMap& drives, const std::string& file) {
  if (file.starts_with("/")) {
    return fs::path(file);
  }
  if (const auto resolved = drives.Resolve(file)) {
    return resolved->native;
  }
  return std::nullopt;
}

int Run(const pexa::cli::SubmitOptions& options) {
  const pexa::console::SampleSubmissionSettings settings =
      pexa::console::ReadSampleSubmissionSettings(options.programDir);
  const auto drives = pexa::platform::DriveMap::ForProgram(options.programDir);
  std::vector<pexa::archive::PackSource> files;
  for (const std::string& file : options.files) {
    const std::optional<fs::path> native = NativeFile(drives, file);
    if (!native) {
      std::cerr << "pexa-submit: not on a mapped drive: " << file << "\n";
      return 2;
    }
    files.emplace_back(*native);
  }
  const auto result = pexa::console::SubmitSamples(settings, files, options.contact);
  if (!result) {
    const std::string& error = result.Failure().text;
    std::cerr << "pexa-submit: " << (error.empty() ? "not sent" : error) << "\n";
    return 2;
  }
  std::cout << "SENT\t" << result->archiveName << "\t" << result->bytes << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return pexa::cli::RunTool(argc, argv, {.name = "pexa-submit", .usage = pexa::cli::kSubmitUsage},
                            pexa::cli::ParseSubmitOptions, Run);
}
