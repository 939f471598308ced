#pragma once
// The pace of a walk at the speeds below the highest: a short sleep after each file, so that a scan in
// the background leaves the disk and the cores to the user.

#include <chrono>
#include <thread>

#include "scanner/engine/job_state.h"

namespace pexa::scanner {

inline void PaceAfterFile(ScanSpeed speed) {
  switch (speed) {
    case ScanSpeed::Normal:
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      break;
    case ScanSpeed::Lower:
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      break;
    case ScanSpeed::HighSpeed:
      break;
  }
}

}  // namespace pexa::scanner
