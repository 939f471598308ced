#pragma once
// The fleet as a Kubernetes Indexed Job, printed for the user to apply: a ConfigMap holding every task's
// command line, and a Job whose pods each run the task of their JOB_COMPLETION_INDEX and leave its files
// on a volume of reports. Nothing here talks to a cluster.
//
// In the pods the images are read from the claim NAME-images, mounted read-only at /images, and the
// reports written to the claim NAME-reports at /reports; images and key files are named as a pod sees
// them. Once the Job is complete, `pexa-fleet --gather` on the reports folder merges them into
// fleet.jsonl there.

#include <string>
#include <vector>

#include "common/result.h"
#include "tools/pexa-fleet/engine/fleet_plan.h"

namespace pexa::fleet {

inline constexpr const char* kPodImages = "/images";
inline constexpr const char* kPodReports = "/reports";
inline constexpr const char* kPodTasks = "/etc/pexa-fleet/tasks";
inline constexpr const char* kPodProgramFolder = "/usr/lib/pexa-vazazaruzir";

struct KubernetesJobRequest {
  std::string name;       // of the Job: a DNS label, its resources are named after it
  std::string container;  // the container image that holds the product
  std::size_t parallel = 1;
};

// Why a name cannot be a Job's (lower-case letters, digits and "-", starting with a letter, ending
// with neither "-", at most 52 characters so that every resource named after it fits); nothing when it can.
std::optional<std::string> BadJobName(std::string_view name);

// The manifest: YAML, the ConfigMap first, then the Job. `tasks` and `request` as for a run here; the
// scanner and the report paths are the pod's.
common::Result<std::string> KubernetesJob(const KubernetesJobRequest& job,
                                          const std::vector<FleetTask>& tasks, ScanRequest scan);

std::string Base64(std::string_view bytes);

}  // namespace pexa::fleet
