/*
 * Builds time-stamped archive names and keeps consecutive ones apart by waiting for the clock
 * instead of adding a counter.
 */
#include "common/archive/archive_name.h"

#include <thread>

namespace pexa::archive {

std::string ArchiveStamp(std::chrono::system_clock::time_point utc) {
  const auto day = std::chrono::floor<std::chrono::days>(utc);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(utc - day));
  // 2 January 2024, 03:04:05 gives "202412345".
  return std::to_string(static_cast<int>(date.year())) + std::to_string(static_cast<unsigned>(date.month())) +
         std::to_string(static_cast<unsigned>(date.day())) + std::to_string(time.hours().count()) +
         std::to_string(time.minutes().count()) + std::to_string(time.seconds().count());
}

std::string NextArchiveName(const std::function<std::string(std::chrono::system_clock::time_point)>& nameAt,
                            std::string_view last) {
  std::string name = nameAt(std::chrono::system_clock::now());
  while (name == last) {
    // The added millisecond matters on an exact second, where ceil alone would return the present
    // moment and not wait: 5.000 becomes 5.001 and rounds up to 6.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                                          std::chrono::milliseconds(1)));
    name = nameAt(std::chrono::system_clock::now());
  }
  return name;
}

}  // namespace pexa::archive
