#include "console/messages/update_messages.h"

#include <array>

namespace pexa::console {

namespace {

constexpr const char* kInformation = "Information";

}  // namespace

const char* ItemCaption(std::size_t item) {
  static constexpr std::array<const char*, std::tuple_size_v<decltype(kUpdateItems)>> kCaptions = {
      "Database Updates", "Heurist Updates", "Product Updates", "LibBase Updates", "Deepbase Updates",
  };
  return kCaptions.at(item);
}

UpdateMessage MessageFor(UpdateNotice notice) {
  switch (notice) {
    case UpdateNotice::DownloadIncomplete:
      break;
  }
  return {MessageKind::Notice, kInformation, "An unexpected error occurred! Please try again"};
}

std::optional<UpdateMessage> EndMessage(const common::Result<UpdateOutcome>& outcome) {
  if (outcome) {
    switch (*outcome) {
      case UpdateOutcome::Updated:
        return UpdateMessage{MessageKind::Completion, kInformation, "Update Successful!"};
      case UpdateOutcome::NothingNew:
        return UpdateMessage{MessageKind::Completion, "No Updates Available!",
                             "There are no new updates available. You have the latest protection."};
      case UpdateOutcome::InstallerStarted:
        return std::nullopt;
    }
  }
  switch (outcome.Failure().kind) {
    case common::ErrorKind::Stopped:
      return std::nullopt;
    case common::ErrorKind::Refused:
      return UpdateMessage{MessageKind::Notice, kInformation,
                           "The product update could not be verified and was not installed."};
    default:
      return UpdateMessage{
          MessageKind::Warning, "Connection error.",
          "Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the Internet!"};
  }
}

}  // namespace pexa::console
