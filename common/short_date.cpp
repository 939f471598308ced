#include "common/short_date.h"

#include <locale.h>

#include <ctime>

namespace pexa {
namespace {

// A locale object of our own: newlocale with "" reads the environment the way setlocale would.
class TimeLocale {
 public:
  TimeLocale() : locale_(::newlocale(LC_TIME_MASK, "", nullptr)) {
    if (locale_ == nullptr) {
      locale_ = ::newlocale(LC_TIME_MASK, "C", nullptr);
    }
  }
  TimeLocale(const TimeLocale&) = delete;
  TimeLocale& operator=(const TimeLocale&) = delete;
  ~TimeLocale() {
    if (locale_ != nullptr) {
      ::freelocale(locale_);
    }
  }
  [[nodiscard]] locale_t Get() const { return locale_; }

 private:
  locale_t locale_;
};

std::tm LocalCalendar(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

}  // namespace

std::string ShortDate(std::chrono::system_clock::time_point when) {
  const std::tm local = LocalCalendar(when);
  const TimeLocale locale;
  char text[128];
  if (locale.Get() == nullptr) {
    return {};  // out of memory even for the C locale
  }
  return std::string(text, ::strftime_l(text, sizeof text, "%x", &local, locale.Get()));
}

std::optional<std::chrono::year_month_day> ParseShortDate(std::string_view text) {
  const TimeLocale locale;
  if (locale.Get() == nullptr) {
    return std::nullopt;
  }
  const std::string copy(text);  // strptime wants a terminated string
  std::tm parsed{};
  const char* end = ::strptime_l(copy.c_str(), "%x", &parsed, locale.Get());
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{parsed.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(parsed.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(parsed.tm_mday)}};
  if (!date.ok()) {
    return std::nullopt;
  }
  return date;
}

std::chrono::local_seconds LocalTime(std::chrono::system_clock::time_point when) {
  const std::tm local = LocalCalendar(when);
  const std::chrono::year_month_day date{std::chrono::year{local.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  return std::chrono::local_days{date} + std::chrono::hours{local.tm_hour} +
         std::chrono::minutes{local.tm_min} + std::chrono::seconds{local.tm_sec};
}

}  // namespace pexa
