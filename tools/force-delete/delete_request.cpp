/*
 * Turns one device request into one text answer. A request passes the control code check, decoding
 * and drive mapping in that order, and the first step that fails answers at once, so nothing is
 * unlinked until all three have passed. The unlink result is then put into words and packed into
 * the fixed-size reply buffer.
 */
#include "tools/force-delete/delete_request.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "common/delete_request_format.h"
#include "platform/file_attributes.h"
#include "platform/file_io.h"

namespace pexa::forcedelete {
namespace {

platform::DeviceBuffer Answer(std::string_view text) {
  // Zero-filled first and given at most size - 1 characters, so the reply stays zero-terminated;
  // longer text is cut.
  platform::DeviceBuffer output{};
  std::copy_n(text.begin(), std::min(text.size(), output.size() - 1), output.begin());
  return output;
}

std::string Outcome(const platform::UnlinkResult& result) {
  switch (result.outcome) {
    case platform::UnlinkOutcome::Removed:
      return std::string(deleterequest::kDeletedAnswer);
    case platform::UnlinkOutcome::Missing:
      return "not found";
    case platform::UnlinkOutcome::Directory:
      return "refused: a directory";
    case platform::UnlinkOutcome::Ambiguous:
      return "refused: names differ only in case";
    case platform::UnlinkOutcome::LinkOnTheWay:
      return "refused: a symbolic link on the path";
    case platform::UnlinkOutcome::NotTheFile:
      return "refused: not the file the scan found";
    case platform::UnlinkOutcome::Failed:
      // Leaves the switch for the return below, the one answer that uses the system error.
      break;
  }
  return "failed: " + platform::SystemErrorText(result.error);
}

}  // namespace

platform::DeviceBuffer HandleRequest(const platform::DriveMap& drives,
                                     const platform::DeviceRequest& request) {
  if (request.code != deleterequest::kDeleteFileControlCode) {
    return Answer("refused: unknown control code");
  }
  const auto decoded = deleterequest::Decode(request.input);
  if (const auto* refusal = std::get_if<std::string>(&decoded)) {
    return Answer("refused: " + *refusal);
  }
  const auto& [path, identity] = std::get<deleterequest::DeleteRequest>(decoded);
  const auto target = drives.ToDrivePath(path);
  if (!target) {
    return Answer("refused: not on a mapped drive");
  }
  // The identity goes along with the path, so a mismatch comes back as NotTheFile.
  return Answer(Outcome(platform::ForceUnlinkBeneath(target->root, target->names, identity)));
}

}  // namespace pexa::forcedelete
