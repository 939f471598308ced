#pragma once
// What the result pages work on besides their own rows; the window owns all of it and outlives them.

#include <filesystem>

#include "common/database/database_set.h"
#include "platform/drive_map.h"
#include "scanner/engine/job_state.h"

namespace pexa::scanner {

struct ResultsContext {
  std::filesystem::path programDir;
  const platform::DriveMap& drives;        // a Windows-form path to the file on this machine
  const database::DatabaseSet& databases;  // the search list, read each time a menu opens
  JobState& state;                         // the results the scan finds and the paths the lists show
};

}  // namespace pexa::scanner
