#pragma once
// The console's scan requests: the program each one starts. The mode's argument and the text Scan.ini
// records are the scan mode's own (common/scan_mode.h).

#include "common/scan_mode.h"

namespace pexa::console {

inline constexpr const char* kScannerProgram = "PexaScanner";

}  // namespace pexa::console
