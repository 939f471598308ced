#pragma once
// The user's short date (date only, no time), as the history log and the console's state files write
// it. The format is the locale's date representation (nl_langinfo(D_FMT), strftime's %x) for the time
// category the environment selects (LC_ALL, else LC_TIME, else LANG); without a usable locale it is the
// C locale's MM/DD/YY. The process's global locale is neither read nor changed, so any thread may call it.

#include <chrono>
#include <string>

namespace pexa {

// The local date of `when` in the user's short date format.
std::string ShortDate(std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace pexa
