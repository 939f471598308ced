#pragma once
// The desktop's disk service for a test: a system bus of the test's own (any local user may use it),
// udisksd on it, and udev telling it what block devices hold (the machine's udev daemon when it answers,
// else one the test runs). Each daemon is ended when the object goes.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/daemon.h"
#include "tests/support/temp_dir.h"

namespace pexa::test {

class DiskServiceBus {
 public:
  static constexpr const char* kUdisksd = "/usr/libexec/udisks2/udisksd";
  static constexpr const char* kUdevd = "/lib/systemd/systemd-udevd";

  // Why the service cannot be run here (not root, a program missing); empty when it can.
  static std::string WhyNot() {
    if (::geteuid() != 0) {
      return "loop devices and the disk service need root";
    }
    for (const char* needed : {"/dev/loop-control", "/dev/fuse", kUdisksd, kUdevd}) {
      if (!std::filesystem::exists(needed)) {
        return std::string(needed) + " is missing here, so the disk service cannot be run";
      }
    }
    return {};
  }

  // Starts the bus and udev in `dir`; udisksd starts with Serve, once the devices are there.
  explicit DiskServiceBus(const std::filesystem::path& dir) : dir_(dir) {
    WriteFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>unix:path=" +
                  (dir_ / "bus").string() +
                  "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                  "<includedir>/usr/share/dbus-1/system.d</includedir></busconfig>\n");
    bus_ = std::make_unique<Daemon>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                                             "--config-file=" + (dir_ / "bus.conf").string()},
                                    std::vector<std::pair<std::string, std::string>>{}, dir_ / "bus.log");
    ready_ = WaitFor([&] { return std::filesystem::exists(dir_ / "bus"); });
    // A control socket left behind by an earlier udev daemon answers nothing: then the test runs its own.
    const auto udevAnswers = [] { return RunCommand("udevadm control --ping -t 1 2>/dev/null").status == 0; };
    if (ready_ && !udevAnswers()) {
      udev_ = std::make_unique<Daemon>(std::vector<std::string>{kUdevd},
                                       std::vector<std::pair<std::string, std::string>>{}, dir_ / "udev.log");
      ready_ = WaitFor(udevAnswers);
    }
    // What udev keeps of loop devices detached while no udev daemon ran (an earlier test's) is stale: a
    // device long gone would still show its old file system to the service.
    if (ready_) {
      RunCommand(
          "udevadm trigger --action=change --subsystem-match=block --sysname-match='loop*' && "
          "udevadm settle -t 10");
    }
  }
  DiskServiceBus(const DiskServiceBus&) = delete;
  DiskServiceBus& operator=(const DiskServiceBus&) = delete;
  ~DiskServiceBus() {
    udisks_.reset();
    udev_.reset();
    bus_.reset();
  }

  // Whether the bus and udev came up; the logs say why not.
  [[nodiscard]] bool Ready() const { return ready_; }
  [[nodiscard]] std::string Logs() const { return ReadFile(dir_ / "bus.log") + ReadFile(dir_ / "udev.log"); }
  [[nodiscard]] std::string Address() const { return "unix:path=" + (dir_ / "bus").string(); }

  // Has udev announce the device, then (once) starts udisksd; whether it came to know the device as
  // holding `idType` within the wait.
  bool Serve(const std::string& device, const std::string& idType) {
    RunCommand("udevadm trigger --action=add " + device + " && udevadm settle -t 10");
    if (!udisks_) {
      udisks_ = std::make_unique<Daemon>(
          std::vector<std::string>{kUdisksd, "--no-debug"},
          std::vector<std::pair<std::string, std::string>>{{"DBUS_SYSTEM_BUS_ADDRESS", Address()}},
          dir_ / "udisksd.log");
    }
    const std::string ask = "DBUS_SYSTEM_BUS_ADDRESS=" + ShellQuote(Address()) + " udisksctl info -b " +
                            device + " 2>/dev/null | grep -q 'IdType: *" + idType + "$'";
    return WaitFor([&] { return RunCommand(ask).status == 0; });
  }
  [[nodiscard]] std::string UdisksLog() const { return ReadFile(dir_ / "udisksd.log"); }

 private:
  std::filesystem::path dir_;
  bool ready_ = false;
  std::unique_ptr<Daemon> bus_;
  std::unique_ptr<Daemon> udev_;
  std::unique_ptr<Daemon> udisks_;
};

}  // namespace pexa::test
