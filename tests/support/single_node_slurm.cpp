/*
 * Builds a private one-node Slurm cluster in a folder, run by the current user. The constructor
 * checks the programs, starts munged with a fresh key, writes slurm.conf, starts slurmctld and
 * slurmd, and waits for the node to become idle. The order matters: the Slurm daemons authenticate
 * through munged's socket and read the finished configuration. A missing program or a daemon that
 * does not come up is reported in unavailable_ rather than thrown, and daemons already started run
 * until the object goes. Commands reach this cluster through the prefix that Environment returns.
 */
#include "tests/support/single_node_slurm.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "tests/support/daemon.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort() {
  // Binding to port 0 makes the kernel pick the number. The result is 0 when that fails, and the
  // port is no longer held once this returns.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ShortHostName() {
  // One byte is kept back from gethostname, so the zero-filled array stays terminated even if the
  // name is cut.
  std::array<char, 256> name{};
  ::gethostname(name.data(), name.size() - 1);
  std::string host(name.data());
  // "node7.lab" becomes "node7"; with no dot, find gives npos and the whole name is kept.
  return host.substr(0, host.find('.'));
}

std::string UserName() {
  const CommandResult id = RunCommand("id -un");
  std::string name = id.output;
  // The newline that id prints is dropped so that the name can stand inside a line of slurm.conf.
  while (!name.empty() && name.back() == '\n') {
    name.pop_back();
  }
  return name;
}

std::string Tail(const fs::path& log) {
  // A daemon that died early may have left no log, which gives an empty text. Otherwise the last
  // 1500 bytes are kept, where the reason for a failure usually stands: a log of 5000 bytes is
  // read from offset 3500.
  std::string text = fs::exists(log) ? ReadFile(log) : "";
  return text.size() > 1500 ? text.substr(text.size() - 1500) : text;
}

}  // namespace

SingleNodeSlurm::SingleNodeSlurm(const fs::path& folder, int cpus) : folder_(folder) {
  for (const char* program : {"/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd",
                              "/usr/bin/sbatch", "/usr/bin/squeue", "/usr/bin/sinfo"}) {
    // Checked before anything is created, so a machine without Slurm gets neither folders nor
    // daemons.
    if (::access(program, X_OK) != 0) {
      unavailable_ = std::string(program) +
                     " is not installed (scripts/install-deps.sh test installs slurm-wlm and munge)";
      return;
    }
  }
  const fs::path munge = folder / "munge";
  fs::create_directories(munge);
  fs::create_directories(folder / "state");
  fs::create_directories(folder / "spool");
  // munged wants a folder others may pass through for its socket, and a key only its user can read.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(munge, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  {
    std::random_device random;
    std::string key(1024, '\0');
    for (char& byte : key) {
      // Only the low byte of each random number is kept. A new key for each object means
      // credentials from another munged are not accepted here.
      byte = static_cast<char>(random());
    }
    WriteFile(munge / "munge.key", key);
    // The mode is narrowed after the write, because an ordinary user could not open a read-only
    // file to fill it.
    fs::permissions(munge / "munge.key", fs::perms::owner_read);
  }
  // A Unix socket path is limited to about 107 bytes on Linux, so the folder's own path has to be
  // short.
  const fs::path socket = munge / "socket";
  // In the foreground munged stays the very process that Daemon started, so ending that pid ends
  // it; -D does the same for the Slurm daemons below.
  daemons_.push_back(std::make_unique<Daemon>(
      std::vector<std::string>{
          "/usr/sbin/munged", "--foreground", "--force", "--socket=" + socket.string(),
          "--key-file=" + (munge / "munge.key").string(), "--log-file=" + (munge / "munged.log").string(),
          "--pid-file=" + (munge / "munged.pid").string(), "--seed-file=" + (munge / "munged.seed").string()},
      std::vector<std::pair<std::string, std::string>>{}, munge / "munged.out"));
  if (!WaitFor([&socket] { return fs::exists(socket); })) {
    unavailable_ = "munged did not start: " + Tail(munge / "munged.out");
    return;
  }
  const std::string user = UserName();
  const std::string host = ShortHostName();
  std::ofstream conf(folder / "slurm.conf");
  // The node is called fleetnode whatever the machine is called, and NodeHostname ties the two
  // together. With no accounting storage, the controller's memory is the record of finished jobs;
  // MinJobAge keeps them there for at least 600 seconds.
  conf << "ClusterName=pexatest\n"
       << "SlurmctldHost=" << host << "(127.0.0.1)\n"
       << "SlurmctldPort=" << FreePort() << "\nSlurmdPort=" << FreePort() << "\n"
       << "AuthType=auth/munge\nCredType=cred/munge\nAuthInfo=socket=" << socket.string() << "\n"
       << "SlurmUser=" << user << "\nSlurmdUser=" << user << "\n"
       << "StateSaveLocation=" << (folder / "state").string() << "\n"
       << "SlurmdSpoolDir=" << (folder / "spool").string() << "\n"
       << "SlurmctldPidFile=" << (folder / "slurmctld.pid").string() << "\n"
       << "SlurmdPidFile=" << (folder / "slurmd.pid").string() << "\n"
       << "SlurmctldLogFile=" << (folder / "slurmctld.log").string() << "\n"
       << "SlurmdLogFile=" << (folder / "slurmd.log").string() << "\n"
       << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nSwitchType=switch/none\nMpiDefault=none\n"
       << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
       << "SchedulerType=sched/backfill\nSelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
       << "ReturnToService=2\nMinJobAge=600\n"
       << "NodeName=fleetnode NodeHostname=" << host << " NodeAddr=127.0.0.1 CPUs=" << cpus
       << " RealMemory=1000 State=UNKNOWN\n"
       << "PartitionName=fleet Nodes=fleetnode Default=YES MaxTime=INFINITE State=UP\n";
  // Flushes the text to disk before the daemons read it.
  conf.close();
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"SLURM_CONF", (folder / "slurm.conf").string()}};
  daemons_.push_back(std::make_unique<Daemon>(
      std::vector<std::string>{"/usr/sbin/slurmctld", "-D", "-f", (folder / "slurm.conf").string()},
      environment, folder / "slurmctld.out"));
  // The node's name differs from the host's, so -N tells slurmd which entry is its own.
  daemons_.push_back(
      std::make_unique<Daemon>(std::vector<std::string>{"/usr/sbin/slurmd", "-D", "-N", "fleetnode", "-f",
                                                        (folder / "slurm.conf").string()},
                               environment, folder / "slurmd.out"));
  // The node registers within a few seconds; a minute allows for a loaded machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    // The match is exact: "idle*", which sinfo prints for a node that does not respond, and "down"
    // both keep the loop waiting.
    if (RunCommand(Environment() + " sinfo --noheader --format=%T 2>/dev/null").output == "idle\n") {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  unavailable_ = "the single-node Slurm did not come up: slurmctld: " + Tail(folder / "slurmctld.out") +
                 Tail(folder / "slurmctld.log") + "\nslurmd: " + Tail(folder / "slurmd.out") +
                 Tail(folder / "slurmd.log");
}

SingleNodeSlurm::~SingleNodeSlurm() {
  // slurmd first, then the controller, then munged: each ended by its pid as the Daemon goes.
  while (!daemons_.empty()) {
    // Removing from the back fixes the reverse of the start order, which clearing the vector would
    // not promise.
    daemons_.pop_back();
  }
}

std::string SingleNodeSlurm::Environment() const {
  // Quoted because the folder's path may hold spaces. The variable is set only for the command
  // that follows, so the test's own environment stays as it was.
  return "env SLURM_CONF=" + ShellQuote((folder_ / "slurm.conf").string());
}

}  // namespace pexa::test
