#pragma once
// How far a fleet has come, for a view to show as it likes.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pexa::fleet {

struct FleetProgress {
  std::size_t images = 0;   // in the fleet
  std::size_t done = 0;     // ended, however they went (failed ones too)
  std::size_t running = 0;  // started and not ended
  std::size_t failed = 0;
  std::int64_t threats = 0;  // found so far, in ended and running tasks alike
  bool operator==(const FleetProgress&) const = default;
};

// Called whenever the progress changed; `stop` is asked between looks and ends the wait when true.
struct FleetWatch {
  std::function<void(const FleetProgress&)> progress = [](const FleetProgress&) {};
  std::function<bool()> stop = [] { return false; };
};

}  // namespace pexa::fleet
