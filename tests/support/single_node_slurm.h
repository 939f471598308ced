#pragma once
// A Slurm cluster of one node on 127.0.0.1, started for a test and ended with it: munged with a key
// the test makes, slurmctld and slurmd with a slurm.conf written into the test's folder (its own ports,
// state and spool folders, no accounting, no cgroups). Jobs run as the user who runs the test.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pexa::test {

class Daemon;

class SingleNodeSlurm {
 public:
  // Starts everything in `folder` and waits for the node to take jobs; `cpus` is the node's size.
  SingleNodeSlurm(const std::filesystem::path& folder, int cpus);
  SingleNodeSlurm(const SingleNodeSlurm&) = delete;
  SingleNodeSlurm& operator=(const SingleNodeSlurm&) = delete;
  ~SingleNodeSlurm();

  // Why the cluster is not there (a reason to skip, with the daemons' last words); empty when it is.
  [[nodiscard]] const std::string& Unavailable() const { return unavailable_; }
  // "SLURM_CONF=..." for a command line that runs sbatch, squeue and the like against it.
  [[nodiscard]] std::string Environment() const;

 private:
  std::filesystem::path folder_;
  std::string unavailable_;
  std::vector<std::unique_ptr<Daemon>> daemons_;
};

}  // namespace pexa::test
