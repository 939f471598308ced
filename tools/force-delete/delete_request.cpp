#include "tools/force-delete/delete_request.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/file_attributes.h"
#include "platform/file_io.h"
#include "scanner/engine/driver_control.h"

namespace pexa::forcedelete {
namespace {

platform::DeviceBuffer Answer(std::string_view text) {
  platform::DeviceBuffer output{};
  std::copy_n(text.begin(), std::min(text.size(), output.size() - 1), output.begin());
  return output;
}

std::string Outcome(const platform::UnlinkResult& result) {
  switch (result.outcome) {
    case platform::UnlinkOutcome::Removed:
      return "deleted";
    case platform::UnlinkOutcome::Missing:
      return "not found";
    case platform::UnlinkOutcome::Directory:
      return "refused: a directory";
    case platform::UnlinkOutcome::Failed:
      break;
  }
  return "failed: " + platform::SystemErrorText(result.error);
}

}  // namespace

platform::DeviceBuffer HandleRequest(const platform::DriveMap& drives,
                                     const platform::DeviceRequest& request) {
  if (request.code != engine::DeleteFileControlCode) {
    return Answer("refused: unknown control code");
  }
  const auto end = std::find(request.input.begin(), request.input.end(), '\0');
  if (end == request.input.end()) {
    return Answer("refused: the path has no terminating zero");
  }
  const std::string path(request.input.begin(), end);
  const auto native = drives.ToNative(path);
  if (!native) {
    return Answer("refused: not on a mapped drive");
  }
  return Answer(Outcome(platform::ForceUnlink(*native)));
}

}  // namespace pexa::forcedelete
