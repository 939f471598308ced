#pragma once
// The update reminder asked before a scan from the "Scan System" page: whether the user is to be asked
// to update first, and with which question.

#include <chrono>
#include <string_view>

namespace pexa::console {

enum class ReminderQuestion {
  None,          // scan without asking
  Overdue,       // the last update is as old as the interval, or its date is unreadable
  NeverUpdated,  // no update has ever been recorded
};

// `reminderChecked`: the reminder's box as the screen shows it, saved or not. `date1`, `date4`: up.ini's
// date of the last database update and the interval in days, as read (kNoUpdateRun when absent; an
// unusable interval counts as the default one). The age is the whole number of days between `now` and
// midnight of date1, without sign: a date in the future counts as old too.
ReminderQuestion UpdateReminderQuestion(bool reminderChecked, std::string_view date1, std::string_view date4,
                                        std::chrono::local_seconds now);

}  // namespace pexa::console
