/*
 * Keeps single values in three INI files under the program directory and interprets stored text as
 * numbers. A read substitutes a default for a missing key, so callers get no separate sign of
 * absence. The reminder functions open no file: they take text already read and pass it through
 * WholeNumber.
 */
#include "console/engine/state_files.h"

#include <charconv>

#include "common/short_date.h"

namespace pexa::console {
namespace {

constexpr const char* kSettingSection = "set";
constexpr const char* kUpSection = "Ver";
constexpr const char* kScanSection = "Scan";

// Both bounds are allowed values; ReminderDaysIndex also subtracts the first, so changing it
// renumbers the items.
constexpr int kFirstReminderDays = 2;
constexpr int kLastReminderDays = 10;
constexpr int kDefaultReminderDays = 7;

}  // namespace

StateFiles::StateFiles(const std::filesystem::path& programDir)
    : setting_(programDir / kSettingFile), up_(programDir / kUpFile), scan_(programDir / kScanFile) {}

bool StateFiles::ReadSetting(std::string_view key) const {
  return setting_.ReadInteger(kSettingSection, key, 1) != 0;
}

void StateFiles::WriteSetting(std::string_view key, bool checked) const {
  setting_.WriteString(kSettingSection, key, checked ? "1" : "0");
}

std::string StateFiles::ReadUpValue(std::string_view key) const {
  std::string value = up_.ReadString(kUpSection, key, kNoUpdateRun);
  // Only the exact text "0" is replaced; "00" comes back as stored.
  return value == "0" ? kNoUpdateRun : value;
}

void StateFiles::WriteUpValue(std::string_view key, std::string_view value) const {
  up_.WriteString(kUpSection, key, value);
}

std::string StateFiles::ReadScanValue(std::string_view key) const {
  return scan_.ReadString(kScanSection, key, kNoScanRun);
}

void StateFiles::RecordScan(std::string_view modeText, std::chrono::system_clock::time_point now) const {
  scan_.WriteString(kScanSection, "Date", common::ShortDate(now));
  // If this second write throws, the new date already stands beside the previous mode.
  scan_.WriteString(kScanSection, scan::kMode, modeText);
}

std::optional<long long> WholeNumber(std::string_view text) {
  long long number = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  // Requiring the parse to stop at the end rejects "7 days"; " 7", "+7" and overflowing numbers
  // fail too, while "-3" passes.
  if (text.empty() || error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return number;
}

int ReminderDays(std::string_view date4) {
  const std::optional<long long> days = WholeNumber(date4);
  // The range is checked as long long, so the narrowing below cannot lose digits.
  if (!days || *days < kFirstReminderDays || *days > kLastReminderDays) {
    return kDefaultReminderDays;
  }
  return static_cast<int>(*days);
}

int ReminderDaysIndex(std::string_view date4) {
  // Unusable text gives 7 - 2 = 5, so the result stays within 0 to 8.
  return ReminderDays(date4) - kFirstReminderDays;
}

}  // namespace pexa::console
