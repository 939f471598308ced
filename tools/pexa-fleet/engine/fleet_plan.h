#pragma once
// A fleet before it runs: the images, one task each, the secrets each needs, and the work folder the
// tasks leave their files in (see fleet_task.h). The work folder also keeps the fleet itself, so that a
// gather job elsewhere can merge it:
//
//   images    the images in task order, each ended by a NUL byte
//   report    the merged report's path (relative: in the work folder)

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "tools/pexa-fleet/engine/fleet_task.h"

namespace pexa::fleet {

struct FleetPlan {
  std::filesystem::path report;   // the merged report, OUT
  std::filesystem::path workDir;  // absolute
  std::vector<FleetTask> tasks;
  ScanRequest request;
};

// The images of a list file: one a line (LF or CR LF), empty lines and lines starting with "#" left
// out. A name with a line break cannot be in such a list; name it on the command line.
common::Result<std::vector<std::string>> ReadImageList(const std::filesystem::path& list);

// The keys file: one line per secret, "IMAGE<TAB>KIND<TAB>FILE", KIND one of recovery-key (a file
// holding the 48-digit recovery password), password (a file holding the password) and startup-key (a
// .BEK file); empty lines and lines starting with "#" are left out. The file holds the names of the
// secrets' files, never a secret. By image as named.
using KeysByImage = std::map<std::string, std::vector<KeyFile>>;
common::Result<KeysByImage> ReadKeysFile(const std::filesystem::path& file);

// One task per image, in the order given, each with its keys. Refused: no image, an empty name, an
// image named twice, a key for an image that is not in the fleet (it would go unused, and its image
// stay locked).
common::Result<std::vector<FleetTask>> MakeTasks(const std::vector<std::string>& images,
                                                 const KeysByImage& keys);

// The work folder beside a merged report: OUT.tasks.
std::filesystem::path DefaultWorkDir(const std::filesystem::path& report);

// Makes the work folder (only its owner may enter a new one) and writes the fleet and every task's
// command line into it. Which tasks are to run: all of them, or with `resume` only those without a
// complete report from the same command line.
common::Result<std::vector<std::size_t>> PrepareWorkFolder(const FleetPlan& plan, bool resume);

// The fleet a work folder keeps (images and report, the tasks' keys not needed to merge).
struct KeptFleet {
  std::filesystem::path report;
  std::vector<std::string> images;
};
common::Result<KeptFleet> ReadKeptFleet(const std::filesystem::path& workDir);

}  // namespace pexa::fleet
