// pexa-bench-submit: the submitter's work without its window, for the sample benchmark.
//
//   pexa-bench-submit send PROGRAMDIR            packs and uploads the files of PROGRAMDIR/SF.txt as
//                                                 PexaSubmit does; prints its seconds and peak memory
//   pexa-bench-submit upload PROGRAMDIR ARCHIVE   uploads ARCHIVE alone; prints its seconds

#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <string>

#include "common/net/upload.h"
#include "submitter/engine/submission.h"

namespace {

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "send" && argc == 3) || (mode == "upload" && argc == 4))) {
    std::cerr << "usage: pexa-bench-submit send PROGRAMDIR | upload PROGRAMDIR ARCHIVE\n";
    return 2;
  }
  const pexa::submitter::SubmissionSettings settings = pexa::submitter::ReadSubmissionSettings(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  if (mode == "send") {
    pexa::submitter::Submission submission(settings, {});
    const auto result = submission.SendSamples(submission.ReadSampleList());
    if (!result.status) {
      std::cerr << "not sent: " << result.status.Failure().text << "\n";
      return 1;
    }
  } else {
    try {
      pexa::net::UploadArchive(settings.upload, argv[3], pexa::submitter::kRemoteFolder, {});
    } catch (const pexa::net::UploadError& error) {
      std::cerr << error.what() << "\n";
      return 1;
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::cout << seconds.count() << " " << PeakMegabytes() << "\n";
  return 0;
}
