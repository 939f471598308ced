#pragma once
// The console's three small state files beside its executable: setting.ini (the "Settings" page's
// boxes), up.ini (versions and dates of the last updates, the reminder's interval) and Scan.ini (the
// last scan request). Every read and write opens the file, does its one access and closes it again.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/ini_file.h"

namespace pexa::console {

inline constexpr const char* kSettingFile = "setting.ini";
inline constexpr const char* kScanFile = "Scan.ini";
inline constexpr const char* kUpFile = "up.ini";

// What a label shows when the file holds nothing for it.
inline constexpr const char* kNoUpdateRun = "No Update Run";
inline constexpr const char* kNoScanRun = "No Scan Run";

// Keys of setting.ini, section "set": one per stored box of the "Settings" page. There are no Value5
// and Value6; those boxes are always checked and not stored.
namespace setting {
inline constexpr const char* kRootkits = "Value1";
inline constexpr const char* kSpywareHeuristics = "Value2";
inline constexpr const char* kSkipLargeFiles = "Value3";
inline constexpr const char* kExecutablesOnly = "Value4";
inline constexpr const char* kStartWithSession = "Value7";
inline constexpr const char* kUpdateBeforeScan = "Value8";
inline constexpr const char* kUpdateReminder = "Value9";
}  // namespace setting

// Keys of up.ini, section "Ver". The update run writes the dates as "Date1", "Date2": the same keys,
// since keys match ignoring case.
namespace up {
inline constexpr const char* kDatabaseVersion = "up1";
inline constexpr const char* kHeuristicsVersion = "up2";
inline constexpr const char* kProductVersion = "up3";
inline constexpr const char* kLibBaseVersion = "up4";
inline constexpr const char* kDeepBaseVersion = "up5";
inline constexpr const char* kDatabaseDate = "date1";
inline constexpr const char* kHeuristicsDate = "date2";
inline constexpr const char* kProductDate = "date3";
inline constexpr const char* kReminderDays = "date4";
}  // namespace up

// Keys of Scan.ini, section "Scan".
namespace scan {
inline constexpr const char* kDate = "date";
inline constexpr const char* kMode = "mode";
}  // namespace scan

class StateFiles {
 public:
  explicit StateFiles(const std::filesystem::path& programDir);

  // A box of the "Settings" page: any integer but 0 is checked; a missing key or a value that is not an
  // integer reads as checked.
  [[nodiscard]] bool ReadSetting(std::string_view key) const;
  // Writes "1" or "0". Throws FileOpenError.
  void WriteSetting(std::string_view key, bool checked) const;

  // An up.ini value exactly as stored; a missing key and the value "0" read as kNoUpdateRun.
  [[nodiscard]] std::string ReadUpValue(std::string_view key) const;
  // Throws FileOpenError.
  void WriteUpValue(std::string_view key, std::string_view value) const;

  // A Scan.ini value exactly as stored ("0" stays "0"); a missing key reads as kNoScanRun.
  [[nodiscard]] std::string ReadScanValue(std::string_view key) const;

  // A scan request: today's local short date, then the mode text. Throws FileOpenError, in which case
  // the mode is not written.
  void RecordScan(std::string_view modeText,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

 private:
  common::IniFile setting_;
  common::IniFile up_;
  common::IniFile scan_;
};

// The reminder's interval in days from a stored date4: a whole number from 2 to 10 as stored, anything
// else (an up.ini without date4, one saved while no interval was chosen, a number out of range) the
// default of 7 days, so a fresh installation is not asked right after its first update.
int ReminderDays(std::string_view date4);

// The drop-down's item for a stored reminder interval: "2" is item 0, "10" item 8.
int ReminderDaysIndex(std::string_view date4);

// A whole decimal number, nothing else around it; nothing when the text is not one.
std::optional<long long> WholeNumber(std::string_view text);

}  // namespace pexa::console
