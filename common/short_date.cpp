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

}  // namespace

std::string ShortDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const TimeLocale locale;
  char text[128];
  if (locale.Get() == nullptr) {
    return {};  // out of memory even for the C locale
  }
  return std::string(text, ::strftime_l(text, sizeof text, "%x", &local, locale.Get()));
}

}  // namespace pexa
