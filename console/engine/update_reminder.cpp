/*
 * Decides whether to ask for an update before a scan; the age of the last one is worked out only
 * when its date can be read.
 */
#include "console/engine/update_reminder.h"

#include <optional>

#include "common/short_date.h"
#include "console/engine/state_files.h"

namespace pexa::console {

ReminderQuestion UpdateReminderQuestion(bool reminderChecked, std::string_view date1, std::string_view date4,
                                        std::chrono::local_seconds now) {
  if (!reminderChecked) {
    return ReminderQuestion::None;
  }
  if (date1 == kNoUpdateRun) {
    return ReminderQuestion::NeverUpdated;
  }
  const std::optional<std::chrono::year_month_day> last =
      common::ParseShortDate(date1, std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now)});
  if (!last) {
    return ReminderQuestion::Overdue;  // a reminder that cannot tell rather asks
  }
  const std::chrono::local_seconds lastMidnight{std::chrono::local_days{*last}};
  // The sign goes before rounding: 12 hours ahead counts as 0 days, not as -1.
  const auto age = std::chrono::abs(now - lastMidnight);
  const long long days = std::chrono::floor<std::chrono::days>(age).count();
  // Midnight of the 1st to 15:00 on the 8th is 7 whole days, Overdue with an interval of 7.
  return days >= ReminderDays(date4) ? ReminderQuestion::Overdue : ReminderQuestion::None;
}

}  // namespace pexa::console
