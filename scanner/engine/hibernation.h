#pragma once
// Whether the Windows of a drive left a saved session in its hibernation file, by the first four bytes
// of hiberfil.sys at the drive's root. Windows writes its session there when it hibernates and when it
// shuts down with Fast Startup (which hibernates the kernel's session); ntfs-3g then refuses to write to
// the drive, and mounts it read-only.

#include "platform/drive_map.h"

namespace pexa::scanner {

enum class SavedSession {
  NoFile,    // no hiberfil.sys: Windows does not hibernate
  Saved,     // "hibr" or "HIBR": hibernated, or shut down with Fast Startup
  Resuming,  // "RSTR": Windows was restoring the saved session when it stopped
  Cleared,   // "wake" or "WAKE", or zeros: Windows woke from it (or started afresh); nothing is saved
  Unknown,   // hiberfil.sys could not be read or starts with something else
};

// The state the hibernation file of the drive's Windows says.
SavedSession ReadSavedSession(const platform::DriveMap& drives, char letter);

}  // namespace pexa::scanner
