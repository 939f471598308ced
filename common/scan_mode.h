#pragma once
// The three scan modes and the two ways they travel: the one-letter argument the console hands to the
// scanner (and pexa-scan takes as its MODE), and the text the user reads ("You have selected ...", the
// mode buttons, Scan.ini's record of the last scan).

#include <string_view>

namespace pexa::common {

enum class ScanMode { Quick, Custom, Full };

// "a", "b" or "c".
constexpr std::string_view ArgumentOf(ScanMode mode) {
  switch (mode) {
    case ScanMode::Quick:
      return "a";
    case ScanMode::Custom:
      return "b";
    case ScanMode::Full:
      break;
  }
  return "c";
}

// "Quick Scan", "Custom Scan" or "Full Scan".
constexpr std::string_view CaptionOf(ScanMode mode) {
  switch (mode) {
    case ScanMode::Quick:
      return "Quick Scan";
    case ScanMode::Custom:
      return "Custom Scan";
    case ScanMode::Full:
      break;
  }
  return "Full Scan";
}

// The mode a scan argument asks for, case ignored: "a" Quick, "b" Custom; any other argument asks for a
// Full scan, as the scanner has always taken it.
constexpr ScanMode ModeOfArgument(std::string_view argument) {
  if (argument == "a" || argument == "A") {
    return ScanMode::Quick;
  }
  if (argument == "b" || argument == "B") {
    return ScanMode::Custom;
  }
  return ScanMode::Full;
}

}  // namespace pexa::common
