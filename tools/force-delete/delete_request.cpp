#include "tools/force-delete/delete_request.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The names below "/" of an absolute, normal path.
std::vector<std::string> NamesOf(const std::filesystem::path& native) {
  std::vector<std::string> names;
  for (const std::filesystem::path& name : native.relative_path()) {
    names.push_back(name.string());
  }
  return names;
}

}  // namespace

platform::DeviceBuffer HandleRequest(std::span<const AgreedFile> agreed, const Machine& machine,
                                     const platform::DeviceRequest& request) {
  if (request.code != deleterequest::kDeleteFileControlCode) {
    return Answer("refused: unknown control code");
  }
  const common::Result<deleterequest::DeleteRequest> decoded = deleterequest::Decode(request.input);
  if (!decoded) {
    return Answer("refused: " + decoded.Failure().text);
  }
  const auto& [path, identity] = *decoded;
  const AgreedFile* file = FindAgreed(agreed, path);
  if (file == nullptr) {
    return Answer("refused: not one of the files the administrator agreed to remove");
  }
  // Walked from "/" itself: no folder on the way, a drive's included, is taken on anyone's word, and
  // no link below "/" can lead the removal anywhere the consent did not show.
  const std::vector<std::string> names = NamesOf(file->native);
  const platform::EntryBeneath entry =
      platform::FindEntryBeneath("/", names, platform::FolderLinks::Refuse, platform::NameCase::Exact);
  if (entry.status == platform::EntryStatus::Found && !entry.isDirectory) {
    if (const auto why = WhyNotRemovable(file->native, entry, machine)) {
      return Answer("refused: " + *why);
    }
  }
  return Answer(Outcome(platform::ForceUnlinkEntry(entry, identity)));
}

}  // namespace pexa::forcedelete
