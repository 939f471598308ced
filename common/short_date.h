#pragma once
// The user's short date (date only, no time), as the history log and the console's state files write
// it. The format is the locale's date representation (nl_langinfo(D_FMT), strftime's %x) for the time
// category the environment selects (LC_ALL, else LC_TIME, else LANG); without a usable locale it is the
// C locale's MM/DD/YY. The process's global locale is neither read nor changed, so any thread may call it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pexa {

// The local date of `when` in the user's short date format.
std::string ShortDate(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The date a short date text names, read with the format in force now; nothing when the whole text is
// not a valid date in that format (a date written under other regional settings, say).
std::optional<std::chrono::year_month_day> ParseShortDate(std::string_view text);

// The local wall-clock time of `when`, for day arithmetic on local dates.
std::chrono::local_seconds LocalTime(std::chrono::system_clock::time_point when);

}  // namespace pexa
