#pragma once
// A program directory holding a copy of the real force-delete helper, a C: drive on disk seen through
// its dosdevices folder, and a private runtime folder for the service records and the device. The
// helper runs as a real service process; the fixture stops and deletes it at the end.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/drive_map.h"
#include "platform/process.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/driver_service_manager.h"
#include "tests/support/temp_dir.h"

namespace pexa::scanner {

class DriverFixture : public testing::Test {
 protected:
  static constexpr unsigned kNobody = 65534;

  void SetUp() override {
    if (!platform::RunningAsRoot()) {
      GTEST_SKIP() << "the service layer and the force-delete helper work for root only";
    }
    std::filesystem::create_directories(program_);
    std::filesystem::copy_file(std::filesystem::path(PEXA_PROGRAM_DIR) / kDriverFile, program_ / kDriverFile);
    test::MakeFolders(drive_, {"Windows/System32", "Temp"});
    test::MakeDosDevices(program_ / "dosdevices", {{'c', drive_}});
    // The helper inherits the environment of whoever starts it; this map is the one it must use.
    ::setenv("PEXA_DOSDEVICES", (program_ / "dosdevices").c_str(), 1);
    drives_ = platform::DriveMap::ForProgram(program_);
  }

  void TearDown() override {
    if (platform::RunningAsRoot()) {
      (void)Services().RemoveDriverService(kDriverServiceName);  // a test may have removed it already
    }
    ::unsetenv("PEXA_DOSDEVICES");
  }

  [[nodiscard]] DriverServiceManager Services() const { return DriverServiceManager(runtime_); }
  [[nodiscard]] DriverControl MakeDriver() const { return DriverControl(program_, drives_, runtime_); }

  // Writes a file below C: and returns its Windows-form path.
  std::string Put(const std::string& relative, std::string_view content = "MZ threat") {
    test::WriteFile(drive_ / relative, content);
    std::string windows = "C:\\" + relative;
    for (char& c : windows) {
      c = c == '/' ? '\\' : c;
    }
    return windows;
  }
  [[nodiscard]] bool Exists(const std::string& relative) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(drive_ / relative, ignored));
  }

  // Runs `body` in a child process that has given up root for "nobody"; its exit status, or -1 when it
  // did not exit normally. The body returns the status.
  static int AsNobody(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(100);
      }
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test::TempDir dir_;
  std::filesystem::path program_ = dir_ / "program";
  std::filesystem::path drive_ = dir_ / "c";
  std::filesystem::path runtime_ = dir_ / "run";
  platform::DriveMap drives_ = platform::DriveMap::RootOnly();
};

}  // namespace pexa::scanner
