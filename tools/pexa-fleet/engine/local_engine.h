#pragma once
// The fleet on this machine: a pool of at most N scans at once, each started as soon as another ends.

#include <vector>

#include "common/result.h"
#include "tools/pexa-fleet/engine/fleet_plan.h"
#include "tools/pexa-fleet/engine/fleet_progress.h"

namespace pexa::fleet {

// The default width of the pool: half the cores (at least one), since each scan reads as well as it
// computes.
std::size_t DefaultParallel();

// Runs the tasks `toRun` of a prepared work folder, at most `parallel` at once, and records how each
// ended. A stop asked through `watch` ends the running scans (their reports say they were stopped) and
// returns a Stopped error once they have ended.
common::Status RunLocally(const FleetPlan& plan, const std::vector<std::size_t>& toRun, std::size_t parallel,
                          const FleetWatch& watch);

}  // namespace pexa::fleet
