/*
 * Writes and reads the user's short dates and converts instants to local wall-clock time. Both
 * directions use a temporary locale object passed explicitly to the C library's "_l" functions.
 * Writing goes from an instant through LocalCalendar to the locale's format. Reading tries the
 * locale formats first and the fixed numeric forms after them, and each candidate must pass the
 * same plausibility test before it is returned.
 */
#include "common/short_date.h"

#include <array>
#include <charconv>
#include <clocale>
#include <ctime>

namespace pexa::common {
namespace {

// A locale object of our own: newlocale with "" reads the environment the way setlocale would.
class TimeLocale {
 public:
  // `name` "" is the environment's choice; without it (an unknown or ungenerated locale) the C locale.
  explicit TimeLocale(const char* name = "") : locale_(::newlocale(LC_TIME_MASK, name, nullptr)) {
    // If this second attempt fails too, the pointer stays null, so callers must check Get() before
    // using it.
    if (locale_ == nullptr) {
      locale_ = ::newlocale(LC_TIME_MASK, "C", nullptr);
    }
  }
  // The object owns its locale handle; a copy would free the same handle twice.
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

// The whole of `text` read with the short date format of `locale`.
std::optional<std::chrono::year_month_day> WithLocaleFormat(const std::string& text, locale_t locale) {
  if (locale == nullptr) {
    return std::nullopt;
  }
  std::tm parsed{};
  const char* end = ::strptime_l(text.c_str(), "%x", &parsed, locale);
  // The format must use up the whole text. In the C locale "12/31/2027" fails here: the two-digit
  // year takes "20" and leaves "27", so the text goes on to the M/D/YYYY form.
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  // A tm counts years from 1900 and months from 0, hence the two offsets.
  return std::chrono::year_month_day{std::chrono::year{parsed.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(parsed.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(parsed.tm_mday)}};
}

// A date of three numbers parted by one separator, with a four-digit year.
struct NumericForm {
  char separator;
  int year, month, day;  // which of the three fields holds each
};
constexpr std::array<NumericForm, 3> kNumericForms{{
    {'/', 2, 0, 1},  // M/D/YYYY
    {'.', 2, 1, 0},  // D.M.YYYY
    {'-', 0, 1, 2},  // YYYY-MM-DD
}};

// Splits the text into three fields and assigns them by the form's indices. With '/', "3/4/2027"
// gives fields 3, 4 and 2027, read as 4 March 2027. Whether that day exists is left to the caller
// to check.
std::optional<std::chrono::year_month_day> WithNumericForm(std::string_view text, const NumericForm& form) {
  std::array<unsigned, 3> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The last field takes all the remaining text, so an extra separator ends up in it and makes
    // the number check fail.
    const std::size_t stop = i + 1 < fields.size() ? text.find(form.separator) : text.size();
    if (stop == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view digits = text.substr(0, stop);
    const std::size_t width = digits.size();
    // The year needs exactly four digits, the day and month one or two; this keeps a two-digit
    // year from being read as a year of the first century.
    const bool widthFits = static_cast<int>(i) == form.year ? width == 4 : width >= 1 && width <= 2;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + width, fields[i]);
    // from_chars stops at the first character that is not a digit, so the end is compared as well:
    // "4x" is refused, not read as 4.
    if (!widthFits || error != std::errc{} || end != digits.data() + width) {
      return std::nullopt;
    }
    text.remove_prefix(i + 1 < fields.size() ? stop + 1 : stop);
  }
  return std::chrono::year_month_day{std::chrono::year{static_cast<int>(fields[form.year])},
                                     std::chrono::month{fields[form.month]},
                                     std::chrono::day{fields[form.day]}};
}

}  // namespace

std::chrono::year_month_day LocalToday() {
  // Rounding down after the conversion to local time makes the day change at local midnight, not
  // at midnight UTC.
  return std::chrono::year_month_day{
      std::chrono::floor<std::chrono::days>(LocalTime(std::chrono::system_clock::now()))};
}

std::string ShortDate(std::chrono::system_clock::time_point when) {
  const std::tm local = LocalCalendar(when);
  const TimeLocale locale;
  char text[128];
  if (locale.Get() == nullptr) {
    return {};  // out of memory even for the C locale
  }
  // strftime_l returns the length written, or 0 when the text does not fit the buffer, which
  // yields an empty string.
  return {text, ::strftime_l(text, sizeof text, "%x", &local, locale.Get())};
}

std::optional<std::chrono::year_month_day> ParseShortDate(std::string_view text,
                                                          std::chrono::year_month_day today) {
  // Rejects impossible days such as 30 February and years misread by a format. With today in 2027,
  // a locale expecting four-digit years may read "01/02/27" as year 27; that is refused here, and
  // the C locale then reads it as 2027. Only the year numbers are compared, so 1927 to 2127 pass.
  const auto plausible = [today](std::optional<std::chrono::year_month_day> date) {
    return date && date->ok() && std::chrono::abs(date->year() - today.year()) <= std::chrono::years{100};
  };
  const std::string copy(text);  // strptime wants a terminated string
  // The order matters for ambiguous texts: "03/04/27" is 3 April under a day-first locale but 4
  // March in the C locale, so the user's own format is tried first.
  for (const char* localeName : {"", "C"}) {
    const TimeLocale locale(localeName);
    if (const auto date = WithLocaleFormat(copy, locale.Get()); plausible(date)) {
      return date;
    }
  }
  // Each form has its own separator, so no text can match two of them.
  for (const NumericForm& form : kNumericForms) {
    if (const auto date = WithNumericForm(text, form); plausible(date)) {
      return date;
    }
  }
  return std::nullopt;
}

// Rebuilds the time from calendar fields, dropping fractions of a second. The result carries no
// zone: when clocks are set back, two instants an hour apart can give the same value, so
// differences are not always elapsed time.
std::chrono::local_seconds LocalTime(std::chrono::system_clock::time_point when) {
  const std::tm local = LocalCalendar(when);
  const std::chrono::year_month_day date{std::chrono::year{local.tm_year + 1900},
                                         std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                         std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  return std::chrono::local_days{date} + std::chrono::hours{local.tm_hour} +
         std::chrono::minutes{local.tm_min} + std::chrono::seconds{local.tm_sec};
}

}  // namespace pexa::common
