#pragma once
// What the console's front ends (the "Update Manager" page and pexa-update) tell the user of an update
// run: the captions of its items and the message for each thing the run reports. The run itself only
// reports statuses; the words are all here, so the page and the tool say the same.

#include <cstddef>
#include <optional>
#include <string>

#include "common/result.h"
#include "console/engine/update_run.h"

namespace pexa::console {

// How the page shows a message; the tool prints every kind the same way.
enum class MessageKind {
  Notice,      // an information box; the page stays
  Completion,  // the end of a run: an information box, then the "Scan System" page
  Warning,     // a failure: a warning box; the page stays
};

struct UpdateMessage {
  MessageKind kind = MessageKind::Notice;
  std::string caption;
  std::string text;
};

// The caption of an item of kUpdateItems, as its row in the list shows it.
const char* ItemCaption(std::size_t item);

// The message for a notice of a run.
UpdateMessage MessageFor(UpdateNotice notice);

// The message that ends a run; nothing for a stopped run or a started installer, which end without one.
// A failure's message never says why: that is the error's text, for a log.
std::optional<UpdateMessage> EndMessage(const common::Result<UpdateOutcome>& outcome);

namespace update_text {
inline constexpr const char* kNewStatus = "New";  // the status of an item's row
inline constexpr const char* kSettingsCaption = "Update Manager";
}  // namespace update_text

}  // namespace pexa::console
