#pragma once
// Ctrl-C and SIGTERM as the scan sees them: the signal that asked it to end, read at each tick.

namespace pexa::cli {

// From here on SIGINT and SIGTERM no longer end the process: they are recorded for the scan to read.
void RecordInterruptions();

// The signal that asked the scan to end, 0 while none has.
[[nodiscard]] int InterruptingSignal();

}  // namespace pexa::cli
