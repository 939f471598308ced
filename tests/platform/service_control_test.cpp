// The service layer and the force-delete helper as real processes: the service life cycle with the
// scanner's result codes, and delete requests over the device.

#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/device_socket.h"
#include "platform/entry_beneath.h"
#include "platform/file_attributes.h"
#include "tests/engine/driver_fixture.h"

namespace pexa::engine {
namespace {

namespace fs = std::filesystem;

using ServiceLayerTest = DriverFixture;

TEST_F(ServiceLayerTest, LifeCycleGivesTheResultCodes) {
  const TServiceMan services = Services();
  const char* name = kDriverServiceName;
  const fs::path device = runtime_ / kDriverDeviceName;

  EXPECT_EQ(services.QueryServiceState(name), 0);
  EXPECT_TRUE(services.ServiceMissing(name));
  EXPECT_EQ(services.StartDriverService(name), StartResult::NoService);
  EXPECT_EQ(services.StopDriverService(name), StopResult::NoService);
  EXPECT_EQ(services.RemoveDriverService(name), RemoveResult::NoService);

  ASSERT_TRUE(services.InstallDriverService(name, "PexaScan", program_ / kDriverFile));
  EXPECT_TRUE(services.ServiceStopped(name));
  EXPECT_FALSE(services.InstallDriverService(name, "Other", program_ / "other"))
      << "an existing service stays";
  const auto record = platform::ServiceManager::Open(runtime_)->OpenService(name)->Config();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->displayName, "PexaScan");
  EXPECT_EQ(record->binary, program_ / kDriverFile);
  EXPECT_EQ(record->startType, 3);
  EXPECT_EQ(record->errorControl, 1);

  EXPECT_EQ(services.StartDriverService(name), StartResult::Started);
  EXPECT_TRUE(services.ServiceRunning(name));
  EXPECT_EQ(services.QueryServiceState(name), platform::kServiceRunning);
  EXPECT_TRUE(fs::is_socket(device));
  EXPECT_EQ(services.StartDriverService(name), StartResult::AlreadyRunning);

  EXPECT_EQ(services.StopDriverService(name), StopResult::Stopped);
  EXPECT_TRUE(services.ServiceStopped(name));
  EXPECT_FALSE(fs::exists(device)) << "the helper takes its device away when it stops";
  EXPECT_EQ(services.StopDriverService(name), StopResult::AlreadyStopped);

  EXPECT_EQ(services.StartDriverService(name), StartResult::Started);
  EXPECT_EQ(services.RemoveDriverService(name), RemoveResult::Deleted)
      << "a running service is stopped and deleted";
  EXPECT_TRUE(services.ServiceMissing(name));
  EXPECT_FALSE(fs::exists(device));
  EXPECT_EQ(services.RemoveDriverService(name), RemoveResult::NoService);

  struct stat st {};
  ASSERT_EQ(::stat(runtime_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
}

TEST_F(ServiceLayerTest, AStartFailsWhenTheBinaryCannotServe) {
  const TServiceMan services = Services();
  test::WriteFile(program_ / "false.sh", "#!/bin/sh\nexit 1\n");
  fs::permissions(program_ / "false.sh", fs::perms::owner_all);
  for (const fs::path& binary : {program_ / "missing.sys", program_ / "false.sh"}) {
    ASSERT_TRUE(services.InstallDriverService(kDriverServiceName, "PexaScan", binary)) << binary;
    EXPECT_EQ(services.StartDriverService(kDriverServiceName), StartResult::Failed) << binary;
    EXPECT_TRUE(services.ServiceStopped(kDriverServiceName)) << binary;
    EXPECT_EQ(services.RemoveDriverService(kDriverServiceName), RemoveResult::Deleted) << binary;
  }
}

TEST_F(ServiceLayerTest, AnUntrustedRuntimeFolderIsNotUsed) {
  fs::create_directories(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_FALSE(platform::ServiceManager::Open(runtime_).has_value());
  EXPECT_FALSE(Services().InstallDriverService(kDriverServiceName, "PexaScan", program_ / kDriverFile));
  EXPECT_EQ(Services().QueryServiceState(kDriverServiceName), 0);
  EXPECT_TRUE(fs::is_empty(runtime_));

  fs::permissions(runtime_, fs::perms::owner_all);
  EXPECT_TRUE(platform::ServiceManager::Open(runtime_).has_value());
}

class DeviceTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    driver_.emplace(program_, drives_, runtime_);
    driver_->DriverOpen();
    ASSERT_EQ(driver_->StartResultCode(), StartResult::Started);
    ASSERT_TRUE(driver_->DeviceOpen());
  }
  void TearDown() override {
    driver_.reset();
    DriverFixture::TearDown();
  }
  std::optional<DriverControl> driver_;
};

TEST_F(DeviceTest, DeleteRequestsRemoveFilesOnly) {
  Put("Windows/System32/plain.exe");
  Put("Windows/System32/Mixed Case.DLL");
  Put("Windows/target.exe", "the link's target");
  fs::create_symlink(drive_ / "Windows/target.exe", drive_ / "Windows/link.exe");
  fs::create_symlink(drive_ / "Windows/gone.exe", drive_ / "Windows/dangling.exe");
  fs::create_directories(drive_ / "Windows/folder.exe");
  test::WriteFile(dir_ / "elsewhere.exe", "on no drive");
  Put("Windows/twice.EXE");
  Put("Windows/TWICE.exe");
  Put("Windows/System32/behind.exe");
  fs::create_directory_symlink(drive_ / "Windows/System32", drive_ / "Linked");

  struct Case {
    std::string path;
    std::uint32_t code;
    std::string answer;
    std::string relative;  // below C:, what must be gone ("" when nothing)
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases{
      {"C:\\Windows\\System32\\plain.exe",
       DeleteFileControlCode,
       "deleted",
       "Windows/System32/plain.exe",
       {}},
      {"c:\\windows\\SYSTEM32\\mixed case.dll",
       DeleteFileControlCode,
       "deleted",
       "Windows/System32/Mixed Case.DLL",
       {}},
      {"C:\\Windows\\link.exe", DeleteFileControlCode, "deleted", "Windows/link.exe", {"Windows/target.exe"}},
      {"C:\\Windows\\dangling.exe", DeleteFileControlCode, "deleted", "Windows/dangling.exe", {}},
      {"C:\\Windows\\folder.exe", DeleteFileControlCode, "refused: a directory", "", {"Windows/folder.exe"}},
      {"C:\\Windows\\nothing.exe", DeleteFileControlCode, "not found", "", {}},
      {"C:\\Windows\\Twice.exe",
       DeleteFileControlCode,
       "refused: names differ only in case",
       "",
       {"Windows/twice.EXE", "Windows/TWICE.exe"}},
      {"C:\\Linked\\behind.exe",
       DeleteFileControlCode,
       "refused: a symbolic link on the path",
       "",
       {"Windows/System32/behind.exe"}},
      {"D:\\elsewhere.exe", DeleteFileControlCode, "refused: not on a mapped drive", "", {}},
      {"C:\\Windows\\target.exe", 0x88112004, "refused: unknown control code", "", {"Windows/target.exe"}},
      {"C:\\Windows\\" + std::string(1100, 'x'),
       DeleteFileControlCode,
       "",
       "",
       {}},  // does not fit: not sent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver_->SendToDriver(c.path, c.code), c.answer) << c.path;
    if (!c.relative.empty()) {
      EXPECT_FALSE(Exists(c.relative)) << c.path;
    }
    for (const std::string& kept : c.kept) {
      EXPECT_TRUE(Exists(kept)) << c.path << " must leave " << kept;
    }
  }
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere.exe"));
  EXPECT_EQ(test::ReadFile(drive_ / "Windows/target.exe"), "the link's target");
}

TEST_F(DeviceTest, AnIdentifiedFileIsDeletedOnlyWhenItIsThatFile) {
  const std::string path = Put("Windows/found.exe");
  const auto identity = platform::IdentityOf(drive_ / "Windows/found.exe");
  const auto other = platform::IdentityOf(drive_ / "Windows");
  ASSERT_TRUE(identity && other);
  EXPECT_EQ(driver_->SendToDriver(path, DeleteFileControlCode, other),
            "refused: not the file the scan found");
  EXPECT_TRUE(Exists("Windows/found.exe"));
  EXPECT_EQ(driver_->SendToDriver(path, DeleteFileControlCode, identity), "deleted");
  EXPECT_FALSE(Exists("Windows/found.exe"));
}

TEST_F(DeviceTest, AnImmutableFileIsDeleted) {
  const std::string path = Put("Windows/locked.exe");
  if (!platform::SupportsInodeFlags(drive_ / "Windows/locked.exe")) {
    GTEST_SKIP() << "the file system of " << drive_ << " keeps no inode flags (tmpfs, for one)";
  }
  ASSERT_TRUE(platform::SetImmutable(drive_ / "Windows/locked.exe", true));
  EXPECT_EQ(::unlink((drive_ / "Windows/locked.exe").c_str()), -1) << "the fixture must really be protected";
  EXPECT_EQ(driver_->SendToDriver(path, DeleteFileControlCode), "deleted");
  EXPECT_FALSE(Exists("Windows/locked.exe"));
  if (Exists("Windows/locked.exe")) {
    platform::SetImmutable(drive_ / "Windows/locked.exe", false);  // let the fixture go
  }
}

TEST_F(DeviceTest, EveryRequestOfARunGoesOverTheOneOpenDevice) {
  const std::vector<std::string> paths{Put("Temp/a.exe"), Put("Temp/b.exe"), Put("Temp/c.exe")};
  EXPECT_FALSE(driver_->DeleteViaDriver(paths[0]).stillThere);
  // With the device's name gone nobody could open it again: the later requests must use the open one.
  fs::remove(runtime_ / kDriverDeviceName);
  EXPECT_FALSE(driver_->DeleteViaDriver(paths[1]).stillThere);
  EXPECT_FALSE(driver_->DeleteViaDriver(paths[2]).stillThere);
  for (const char* name : {"Temp/a.exe", "Temp/b.exe", "Temp/c.exe"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  EXPECT_FALSE(platform::DeviceHandle::Open(runtime_, kDriverDeviceName).has_value());
}

TEST_F(DeviceTest, APeerThatIsNotRootIsRefused) {
  const std::string path = Put("Windows/kept.exe");
  // Open the folders to everybody, as a careless set-up would: the helper's own check must hold.
  for (const fs::path& folder : {dir_.Path(), runtime_}) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(runtime_ / kDriverDeviceName, fs::perms::all);

  platform::DeviceBuffer input{};
  std::copy(path.begin(), path.end(), input.begin());
  const auto request = [&] {
    const auto device = platform::DeviceHandle::Open(runtime_, kDriverDeviceName);
    if (!device) {
      return 2;  // could not even connect
    }
    return device->Control(DeleteFileControlCode, input) ? 1 : 0;
  };
  const int asNobody = AsNobody(request);
  fs::permissions(runtime_, fs::perms::owner_all);  // trusted again, so the service can be deleted
  EXPECT_EQ(asNobody, 0) << "connected, but no answer and no deletion";
  EXPECT_TRUE(Exists("Windows/kept.exe"));

  EXPECT_EQ(request(), 1) << "root, through the same code, is served";
  EXPECT_FALSE(Exists("Windows/kept.exe"));
}

}  // namespace
}  // namespace pexa::engine
