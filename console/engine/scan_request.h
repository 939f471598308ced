#pragma once
// The console's scan requests: each mode's argument to PexaScanner and the text Scan.ini records.

#include <string_view>

namespace pexa::console {

inline constexpr const char* kScannerProgram = "PexaScanner";

enum class ScanMode { Quick, Full, Custom };

struct ScanRequest {
  std::string_view argument;  // the scanner's one argument
  std::string_view modeText;  // Scan.ini's "mode" and the "Last Scan Mode:" label
};

constexpr ScanRequest RequestFor(ScanMode mode) {
  switch (mode) {
    case ScanMode::Quick:
      return {"a", "Quick Scan"};
    case ScanMode::Full:
      return {"c", "Full Scan"};
    case ScanMode::Custom:
      break;
  }
  return {"b", "Custom Scan"};
}

}  // namespace pexa::console
