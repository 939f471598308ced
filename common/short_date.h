#pragma once
// The user's short date (date only, no time), as the history log and the console's state files write
// it. The format is the locale's date representation (nl_langinfo(D_FMT), strftime's %x) for the time
// category the environment selects (LC_ALL, else LC_TIME, else LANG); without a usable locale it is the
// C locale's MM/DD/YY. The process's global locale is neither read nor changed, so any thread may call it.
// Every program of one user writes the same form; reading is lenient, because a file may have been
// written by another session under other regional settings.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pexa::common {

// Today's local date.
std::chrono::year_month_day LocalToday();

// The local date of `when` in the user's short date format.
std::string ShortDate(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

// The date a short date text names. The forms tried, in order: the locale's short date, the C locale's
// (MM/DD/YY), then M/D/YYYY, D.M.YYYY and YYYY-MM-DD. The first form that reads the whole text as a real
// date within 100 years of `today` wins; nothing when none does.
std::optional<std::chrono::year_month_day> ParseShortDate(std::string_view text,
                                                          std::chrono::year_month_day today = LocalToday());

// The local wall-clock time of `when`, for day arithmetic on local dates.
std::chrono::local_seconds LocalTime(std::chrono::system_clock::time_point when);

}  // namespace pexa::common
