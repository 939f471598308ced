// pexa-scan carries no image layer: a scan of the drives then loads none of the libraries that read
// disk images. A run with --image goes on in pexa-scan-image, installed beside it.

#include "platform/program_directory.h"
#include "platform/program_in_place.h"
#include "tools/pexa-scan/image_run.h"

namespace pexa::cli {

common::Result<std::unique_ptr<const RunImage>> OpenImageOfRun(const Options& /*options*/) {
  std::string failure = platform::ContinueIn(platform::ExecutableDirectory() / "pexa-scan-image");
  if (failure.ends_with('.')) {
    failure.pop_back();
  }
  return common::Error{common::ErrorKind::Failed,
                       "disk images are read by pexa-scan-image, which cannot be started: " + failure +
                           "; reinstall the package to restore it"};
}

}  // namespace pexa::cli
