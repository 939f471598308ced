// The service layer and the force-delete helper as real processes: the service life cycle with the
// scanner's result codes, and delete requests over the device.

#include "platform/service_control.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/delete_request_format.h"
#include "platform/device_socket.h"
#include "platform/entry_beneath.h"
#include "platform/file_attributes.h"
#include "tests/engine/driver_fixture.h"
#include "tests/support/daemon.h"
#include "tests/support/second_user.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

using ServiceLayerTest = DriverFixture;

// Runs the force-delete helper and the service layer around it as real processes. The first tests
// take a service through installation, start, stop and removal and check the result codes. The
// device tests start the helper with a list of agreed paths, send requests over its socket and
// look at both the answer and the files on the drive. Further tests start the helper directly with
// --for-user, kill the process that started a service, and check the private runtime folder of a
// process without a session.
TEST_F(ServiceLayerTest, LifeCycleGivesTheResultCodes) {
  const DriverServiceManager services = Services();
  const char* name = kDriverServiceName;
  const fs::path device = runtime_ / kDriverDeviceName;

  // A state of 0 stands for a service that does not exist. Starting, stopping and removing it then
  // each report NoService, which callers can tell from a failure.
  EXPECT_EQ(services.QueryServiceState(name), 0);
  EXPECT_TRUE(services.ServiceMissing(name));
  EXPECT_EQ(services.StartDriverService(name), StartResult::NoService);
  EXPECT_EQ(services.StopDriverService(name), StopResult::NoService);
  EXPECT_EQ(services.RemoveDriverService(name), RemoveResult::NoService);

  ASSERT_TRUE(services.InstallDriverService(name, "PexaScan", program_ / kDriverFile));
  EXPECT_TRUE(services.ServiceStopped(name));
  // The second installation must leave the record alone, so the fields read back below are still
  // those of the first call: PexaScan and the driver file, not Other.
  EXPECT_FALSE(services.InstallDriverService(name, "Other", program_ / "other"))
      << "an existing service stays";
  // Reads the record through the platform's manager, so the check does not depend on the layer
  // that wrote it.
  const auto record = platform::ServiceManager::Open(runtime_)->OpenService(name)->Config();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->displayName, "PexaScan");
  EXPECT_EQ(record->binary, program_ / kDriverFile);
  EXPECT_EQ(record->startType, 3);
  EXPECT_EQ(record->errorControl, 1);

  EXPECT_EQ(services.StartDriverService(name), StartResult::Started);
  EXPECT_TRUE(services.ServiceRunning(name));
  EXPECT_EQ(services.QueryServiceState(name), platform::kServiceRunning);
  // There is no waiting here: once the start has reported Started, the socket must already exist.
  EXPECT_TRUE(fs::is_socket(device));
  EXPECT_EQ(services.StartDriverService(name), StartResult::AlreadyRunning);

  EXPECT_EQ(services.StopDriverService(name), StopResult::Stopped);
  EXPECT_TRUE(services.ServiceStopped(name));
  EXPECT_FALSE(fs::exists(device)) << "the helper takes its device away when it stops";
  EXPECT_EQ(services.StopDriverService(name), StopResult::AlreadyStopped);

  // Started again so that the removal meets a running service; the removal has to stop the helper
  // first, and the device must be gone with it.
  EXPECT_EQ(services.StartDriverService(name), StartResult::Started);
  EXPECT_EQ(services.RemoveDriverService(name), RemoveResult::Deleted)
      << "a running service is stopped and deleted";
  EXPECT_TRUE(services.ServiceMissing(name));
  EXPECT_FALSE(fs::exists(device));
  EXPECT_EQ(services.RemoveDriverService(name), RemoveResult::NoService);

  struct stat st {};
  ASSERT_EQ(::stat(runtime_.c_str(), &st), 0);
  // The service records and the device live in this folder, so it must be open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700U);
}

TEST_F(ServiceLayerTest, AStartFailsWhenTheBinaryCannotServe) {
  const DriverServiceManager services = Services();
  // This script can be executed but exits at once with status 1 without ever serving, while
  // missing.sys cannot be executed at all. Both must end as Failed.
  test::WriteFile(program_ / "false.sh", "#!/bin/sh\nexit 1\n");
  fs::permissions(program_ / "false.sh", fs::perms::owner_all);
  for (const fs::path& binary : {program_ / "missing.sys", program_ / "false.sh"}) {
    // Installing does not look at the binary: even the missing one is recorded, and the problem
    // shows only at the start.
    ASSERT_TRUE(services.InstallDriverService(kDriverServiceName, "PexaScan", binary)) << binary;
    EXPECT_EQ(services.StartDriverService(kDriverServiceName), StartResult::Failed) << binary;
    // A failed start must leave the service stopped and not half started. The removal after it
    // frees the name for the next binary, since an existing service would make the next
    // installation fail.
    EXPECT_TRUE(services.ServiceStopped(kDriverServiceName)) << binary;
    EXPECT_EQ(services.RemoveDriverService(kDriverServiceName), RemoveResult::Deleted) << binary;
  }
}

// Root starts a service's program only from a file nobody else could have changed: a program another
// user owns or may write, or one in a folder of theirs, is never run.
TEST_F(ServiceLayerTest, RootStartsNoProgramAnotherUserCouldChange) {
  std::string whyNot;
  const auto user = test::SecondUser::Make(whyNot);
  if (!user) {
    GTEST_SKIP() << "the case needs a second local user: " << whyNot;
  }
  const DriverServiceManager services = Services();
  const struct {
    const char* what;
    const char* folder;  // below the test's folder
    bool userOwnsFolder;
    bool userOwnsProgram;
    fs::perms mode;
    const char* refused;  // the end of the refusal
  } cases[] = {
      {"the user's program", "a", false, true, fs::perms::owner_all, "can write it: it belongs to user "},
      {"a program everyone may write", "b", false, false, fs::perms::all, "can write it."},
      {"a program the group may write", "c", false, false, fs::perms::owner_all | fs::perms::group_all,
       "can write it."},
      {"root's program in the user's folder", "d", true, false, fs::perms::owner_all,
       "above it: it belongs to user "},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir_ / c.folder;
    // The program is a script whose only effect is to create this file, so its existence proves
    // that the script ran. For folder "a" the marker is a-ran, beside the folder and not inside
    // it.
    const fs::path marker = dir_ / (std::string(c.folder) + "-ran");
    test::WriteFile(folder / kDriverFile, "#!/bin/sh\nid -u > " + marker.string() + "\n");
    fs::permissions(folder / kDriverFile, c.mode);
    if (c.userOwnsFolder) {
      user->Own(folder);
    }
    if (c.userOwnsProgram) {
      user->Own(folder / kDriverFile);
    }
    // Installation succeeds even for a program that will be refused; who could change the file is
    // judged when the service is started.
    ASSERT_TRUE(services.InstallDriverService(kDriverServiceName, "PexaScan", folder / kDriverFile))
        << c.what;
    std::string failure;
    EXPECT_EQ(services.StartDriverService(kDriverServiceName, &failure), StartResult::Failed) << c.what;
    EXPECT_FALSE(fs::exists(marker)) << c.what << ": root ran it";
    // The refusal is checked in two pieces because the middle varies: in the last case it names
    // the user's folder between "can write" and "above it".
    EXPECT_NE(failure.find("the program " + (folder / kDriverFile).string() +
                           " is not started: a user other than root"),
              std::string::npos)
        << c.what << ": " << failure;
    EXPECT_NE(failure.find(c.refused), std::string::npos) << c.what << ": " << failure;
    // Removing the service frees its name, which the next case installs again.
    EXPECT_EQ(services.RemoveDriverService(kDriverServiceName), RemoveResult::Deleted) << c.what;
  }
}

TEST_F(ServiceLayerTest, AnUntrustedRuntimeFolderIsNotUsed) {
  // The folder is made beforehand with mode 0755. The manager must reject an existing folder that
  // others can read, not quietly tighten its mode and go on.
  fs::create_directories(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_FALSE(platform::ServiceManager::Open(runtime_).has_value());
  EXPECT_FALSE(Services().InstallDriverService(kDriverServiceName, "PexaScan", program_ / kDriverFile));
  // With the folder rejected, the query answers 0, the same as for a service that does not exist.
  EXPECT_EQ(Services().QueryServiceState(kDriverServiceName), 0);
  // The refused installation must not leave a record behind either.
  EXPECT_TRUE(fs::is_empty(runtime_));

  // Only the mode changes between the two attempts, which shows that it was the reason for the
  // rejection.
  fs::permissions(runtime_, fs::perms::owner_all);
  EXPECT_TRUE(platform::ServiceManager::Open(runtime_).has_value());
}

// Tests of requests over the open device. Files are put on the drive first, then OpenFor starts
// the helper for their paths, and driver_ keeps the device open for the rest of the test.
class DeviceTest : public DriverFixture {
 protected:
  // Starts the helper for these paths, as a removal of them does.
  void OpenFor(const std::vector<std::string>& paths) {
    driver_.emplace(program_, drives_, runtime_);
    driver_->DriverOpen(paths);
    // A failing ASSERT leaves only OpenFor, not the test that called it, so the tests wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(driver_->StartResultCode(), StartResult::Started);
    ASSERT_TRUE(driver_->DeviceOpen());
  }
  void TearDown() override {
    // The driver works on the fixture's folders and its service, so it has to be gone before the
    // fixture is taken down.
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
  // The target gone.exe is never created. The request must remove the link itself, which would be
  // reported as not found if the link were followed.
  fs::create_symlink(drive_ / "Windows/gone.exe", drive_ / "Windows/dangling.exe");
  fs::create_directories(drive_ / "Windows/folder.exe");
  test::WriteFile(dir_ / "elsewhere.exe", "on no drive");
  // Two names that differ only in case: a request for Twice.exe fits both without regard to case
  // and neither exactly, so there is no telling which one is meant, and both must stay.
  Put("Windows/twice.EXE");
  Put("Windows/TWICE.exe");
  Put("Windows/System32/behind.exe");
  // A link as the last part of a path is deleted as an entry, but a link in the middle would lead
  // the request into another folder, so behind.exe must stay.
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
      // Left off the helper's list by the scanner (see below for the reason it gives).
      {"C:\\Windows\\Twice.exe",
       DeleteFileControlCode,
       "refused: not one of the files the administrator agreed to remove",
       "",
       {"Windows/twice.EXE", "Windows/TWICE.exe"}},
      {"C:\\Linked\\behind.exe",
       DeleteFileControlCode,
       "refused: a symbolic link on the path",
       "",
       {"Windows/System32/behind.exe"}},
      {"D:\\elsewhere.exe",
       DeleteFileControlCode,
       "refused: not one of the files the administrator agreed to remove",
       "",
       {}},
      {"C:\\Windows\\target.exe", 0x88112004, "refused: unknown control code", "", {"Windows/target.exe"}},
      {"C:\\Windows\\" + std::string(1100, 'x'),
       DeleteFileControlCode,
       "",
       "",
       {}},  // does not fit: not sent
  };
  // The list handed to the helper holds the path of every case, including those to be refused. A
  // refusal therefore does not come from this test forgetting to name the file.
  std::vector<std::string> paths;
  paths.reserve(cases.size());
  for (const Case& c : cases) {
    paths.push_back(c.path);
  }
  ASSERT_NO_FATAL_FAILURE(OpenFor(paths));
  for (const Case& c : cases) {
    // The cases run in table order over one open device. target.exe is asked for after link.exe,
    // with the unknown control code, so it must survive both requests.
    EXPECT_EQ(driver_->SendToDriver(c.path, c.code), c.answer) << c.path;
    if (!c.relative.empty()) {
      EXPECT_FALSE(Exists(c.relative)) << c.path;
    }
    for (const std::string& kept : c.kept) {
      EXPECT_TRUE(Exists(kept)) << c.path << " must leave " << kept;
    }
  }
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere.exe"));
  // The content is compared too, so a target that was emptied or replaced while its link was
  // deleted would be noticed.
  EXPECT_EQ(test::ReadFile(drive_ / "Windows/target.exe"), "the link's target");
  // What the scanner could not put on the list stays, with its own reason.
  EXPECT_EQ(driver_->DeleteViaDriver("C:\\Windows\\Twice.exe").reason, "names differ only in case");
}

TEST_F(DeviceTest, APathTooLongForARequestIsNotSentAndSaysSo) {
  std::string deep = "Temp";
  // Length is built from several folders because a single name may have at most 255 bytes on
  // common file systems. Below the drive this gives 4 + 5 * 221 + 9 = 1118 characters.
  for (int i = 0; i < 5; ++i) {
    deep += "/" + std::string(220, static_cast<char>('a' + i));
  }
  const std::string path = Put(deep + "/deep.exe");
  // States the precondition: if the buffer size grew beyond this path, the test would no longer
  // exercise the length check.
  ASSERT_GT(path.size(), platform::kDeviceBufferSize);
  // The overlong path is given at the start together with a short one, so this also shows that it
  // does not keep the helper from starting.
  ASSERT_NO_FATAL_FAILURE(OpenFor({path, Put("Temp/short.exe")}));
  const DeleteResult result = driver_->DeleteViaDriver(path);
  EXPECT_TRUE(result.stillThere);
  EXPECT_EQ(result.reason, kPathTooLongReason);
  EXPECT_TRUE(Exists(deep + "/deep.exe"));
  EXPECT_FALSE(driver_->DeleteViaDriver("C:\\Temp\\short.exe").stillThere) << "the others of the removal go";
}

TEST_F(DeviceTest, AnIdentifiedFileIsDeletedOnlyWhenItIsThatFile) {
  const std::string path = Put("Windows/found.exe");
  ASSERT_NO_FATAL_FAILURE(OpenFor({path}));
  const auto identity = platform::IdentityOf(drive_ / "Windows/found.exe");
  // The folder's identity serves as a wrong one that is sure to exist and to differ from the
  // file's.
  const auto other = platform::IdentityOf(drive_ / "Windows");
  ASSERT_TRUE(identity && other);
  // The wrong identity has to be tried first, since the matching one deletes the file.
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
  ASSERT_NO_FATAL_FAILURE(OpenFor({path}));
  ASSERT_TRUE(platform::SetImmutable(drive_ / "Windows/locked.exe", true));
  // unlink fails on an immutable file even for root. Without this check the test could pass on a
  // file that was never protected.
  EXPECT_EQ(::unlink((drive_ / "Windows/locked.exe").c_str()), -1) << "the fixture must really be protected";
  EXPECT_EQ(driver_->SendToDriver(path, DeleteFileControlCode), "deleted");
  EXPECT_FALSE(Exists("Windows/locked.exe"));
  // The EXPECT above does not end the test, so this clean-up is reached when the file is still
  // there; an immutable file would block the removal of the temporary tree.
  if (Exists("Windows/locked.exe")) {
    platform::SetImmutable(drive_ / "Windows/locked.exe", false);  // let the fixture go
  }
}

// A file that cannot go after all (here: its folder is immutable too) keeps the protection it had:
// a failed removal must not leave it writable.
TEST_F(DeviceTest, AFileThatStaysKeepsItsImmutableFlag) {
  const std::string path = Put("Temp/Locked/kept.exe");
  const fs::path file = drive_ / "Temp/Locked/kept.exe";
  const fs::path folder = drive_ / "Temp/Locked";
  if (!platform::SupportsInodeFlags(file)) {
    GTEST_SKIP() << "the file system of " << drive_ << " keeps no inode flags (tmpfs, for one)";
  }
  ASSERT_TRUE(platform::SetImmutable(file, true));
  // Entries of an immutable folder cannot be removed, so the deletion fails even after the file's
  // own flag has been lifted. That forces the path on which the flag has to be put back.
  ASSERT_TRUE(platform::SetImmutable(folder, true));
  ASSERT_NO_FATAL_FAILURE(OpenFor({path}));
  const std::string answer = driver_->SendToDriver(path, DeleteFileControlCode);
  int flags = 0;
  {
    // The flags are read before the clean-up clears them, and the block closes the descriptor as
    // soon as they are known.
    const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    ASSERT_EQ(::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags), 0);
  }
  platform::SetImmutable(folder, false);
  platform::SetImmutable(file, false);
  // Only the beginning is compared; the text after "failed: " is left open.
  EXPECT_EQ(answer.rfind("failed: ", 0), 0U) << answer;
  EXPECT_TRUE(fs::exists(file));
  EXPECT_NE(flags & FS_IMMUTABLE_FL, 0) << "the file lost its immutable flag";
}

TEST_F(DeviceTest, EveryRequestOfARunGoesOverTheOneOpenDevice) {
  const std::vector<std::string> paths{Put("Temp/a.exe"), Put("Temp/b.exe"), Put("Temp/c.exe")};
  ASSERT_NO_FATAL_FAILURE(OpenFor(paths));
  EXPECT_FALSE(driver_->DeleteViaDriver(paths[0]).stillThere);
  // With the device's name gone nobody could open it again: the later requests must use the open one.
  fs::remove(runtime_ / kDriverDeviceName);
  EXPECT_FALSE(driver_->DeleteViaDriver(paths[1]).stillThere);
  EXPECT_FALSE(driver_->DeleteViaDriver(paths[2]).stillThere);
  for (const char* name : {"Temp/a.exe", "Temp/b.exe", "Temp/c.exe"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  // Confirms the premise of the test: a new connection is impossible now, so the requests for
  // b.exe and c.exe must have used the existing one. Removing a socket's name does not end
  // connections already made.
  EXPECT_FALSE(platform::DeviceHandle::Open(runtime_, kDriverDeviceName).has_value());
}

TEST_F(DeviceTest, APeerThatIsNotRootIsRefused) {
  const std::string path = Put("Windows/kept.exe");
  ASSERT_NO_FATAL_FAILURE(OpenFor({path}));
  // Open the folders to everybody, as a careless set-up would: the helper's own check must hold.
  for (const fs::path& folder : {dir_.Path(), runtime_}) {
    fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(runtime_ / kDriverDeviceName, fs::perms::all);

  // The buffer starts out zeroed and the path is copied to its front, so the bytes after it are
  // the terminating zeros.
  platform::DeviceBuffer input{};
  std::copy(path.begin(), path.end(), input.begin());
  // Three results keep the outcomes apart: 2 for no connection, 0 for a connection without an
  // answer, 1 for an answer. A plain failure would not show whether the helper had been reached at
  // all.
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

  // The same request run as root succeeds, so the earlier silence was due to the caller and not to
  // a malformed request. It also shows that the helper still serves after turning a peer away.
  EXPECT_EQ(request(), 1) << "root, through the same code, is served";
  EXPECT_FALSE(Exists("Windows/kept.exe"));
}

// The helper as pkexec starts it for an ordinary user: what it refuses before it does anything, and
// what it serves once it runs. pkexec's own part (asking polkit) is the polkit test's; here root starts
// the helper with the variable pkexec would set.
class HelperForAUserTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // A skip inside the base SetUp returns only from that function, so this one has to check for
    // it and stop by itself.
    if (IsSkipped()) {
      return;
    }
    // The user needs to pass through the temporary folder to reach the one below it; execute
    // permission allows that without letting the user list the contents.
    fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(userFolder_);
    // The folder has to belong to the user and be closed to others, as the refusal cases show by
    // breaking one of the two at a time.
    ASSERT_EQ(::chown(userFolder_.c_str(), kNobody, kNobody), 0);
    fs::permissions(userFolder_, fs::perms::owner_all, fs::perm_options::replace);
  }

  // The helper as pkexec would start it, for the files given as Windows-form and native paths.
  [[nodiscard]] std::string HelperCommand(
      const std::string& pkexecUid, const std::vector<std::pair<std::string, fs::path>>& files = {}) const {
    // An empty uid means a start without pkexec, so the variable is removed even if the test
    // inherited one. For "65534" the command begins with env PKEXEC_UID=65534, then the program,
    // --for-user, the folder and PexaScan, followed by two arguments for each file.
    std::string command = (pkexecUid.empty() ? "env -u PKEXEC_UID " : "env PKEXEC_UID=" + pkexecUid + " ") +
                          test::ShellQuote((program_ / kDriverFile).string()) + " --for-user " +
                          test::ShellQuote(userFolder_.string()) + " PexaScan";
    for (const auto& [windows, native] : files) {
      command += ' ';
      command += test::ShellQuote(windows);
      command += ' ';
      command += test::ShellQuote(native.string());
    }
    return command;
  }

  // Starts the helper for nobody with these files and waits until it serves.
  [[nodiscard]] std::unique_ptr<test::Daemon> StartForNobody(
      const std::vector<std::pair<std::string, fs::path>>& files) const {
    fs::remove(dir_ / "helper.out");  // an earlier helper's "ready" is not this one's
    // With exec the helper takes the place of the shell, so the process started here is the helper
    // itself and not a shell waiting for it.
    auto helper = std::make_unique<test::Daemon>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + HelperCommand("65534", files)},
        std::vector<std::pair<std::string, std::string>>{}, dir_ / "helper.out");
    // The helper reports readiness by writing R, and until then its device may not exist. EXPECT
    // is used because ASSERT does not work in a function that returns a value.
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(dir_ / "helper.out") == "R"; }))
        << test::ReadFile(dir_ / "helper.out");
    return helper;
  }

  // One request over the helper's device (root may always ask); its answer.
  [[nodiscard]] std::string Ask(const std::string& path) const {
    const auto device = platform::DeviceHandle::Open(userFolder_, kDriverDeviceName);
    // A request that does not encode and a helper that does not reply both end as "(no answer)",
    // so an expected refusal text cannot be matched by accident.
    const auto input = deleterequest::Encode({path, std::nullopt});
    const auto answer = device && input ? device->Control(DeleteFileControlCode, *input) : std::nullopt;
    return answer ? std::string(answer->data()) : "(no answer)";
  }

  fs::path userFolder_ = dir_ / "nobody-run";
};

TEST_F(HelperForAUserTest, RefusesAFolderOrLockItCannotTrust) {
  // The file that the planted lock names lead to. Its content is compared after each case and its
  // mode at the end, so opening the lock must neither write to it nor change it.
  test::WriteFile(dir_ / "secret", "root's own");
  fs::permissions(dir_ / "secret", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  struct Case {
    const char* what;
    std::string pkexecUid;
    std::function<void()> plant;
    std::string said;
  };
  const std::vector<Case> cases{
      {"not started by pkexec", "", [] {}, "--for-user is for a start through pkexec"},
      {"pkexec's user is root", "0", [] {}, "--for-user is for a start through pkexec"},
      {"another user's folder", "65533", [] {}, "is not the user's own folder"},
      {"a folder others may enter", "65534",
       [&] { fs::permissions(userFolder_, fs::perms::others_exec, fs::perm_options::add); },
       "is not the user's own folder"},
      {"a second name of root's file as the lock", "65534",
       [&] { fs::create_hard_link(dir_ / "secret", userFolder_ / "PexaScan.run"); },
       "the run lock in " + userFolder_.string() + " is not a plain file"},
      {"a link as the lock", "65534",
       [&] { fs::create_symlink(dir_ / "secret", userFolder_ / "PexaScan.run"); },
       "the run lock in " + userFolder_.string() + " is not a plain file"},
  };
  for (const Case& c : cases) {
    c.plant();
    // No files are passed, so the refusals rest on the caller, the folder and the lock alone.
    // Error output is joined in because the message is searched for there.
    const auto run = test::RunCommand(HelperCommand(c.pkexecUid) + " 2>&1");
    // Status 1 goes with an unacceptable caller, folder or lock; malformed file arguments give 2
    // in a test further down.
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << c.what << ": " << run.output;
    EXPECT_EQ(test::ReadFile(dir_ / "secret"), "root's own") << c.what;
    EXPECT_FALSE(fs::exists(userFolder_ / kDriverDeviceName)) << c.what;
    // Takes back what the case planted, so the next one starts from a private folder without a
    // lock. Removing a link or a second name leaves the secret itself in place.
    fs::remove(userFolder_ / "PexaScan.run");
    fs::permissions(userFolder_, fs::perms::owner_all, fs::perm_options::replace);
  }
  EXPECT_EQ(fs::status(dir_ / "secret").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(HelperForAUserTest, ServesThatUserAndRootOnlyAndThatUserMayStopIt) {
  const std::string path = Put("Windows/served.exe");
  // The file is given to the user because the helper refuses files on this drive that are not the
  // user's own.
  ASSERT_EQ(::chown((drive_ / "Windows/served.exe").c_str(), kNobody, kNobody), 0);
  const auto helper = StartForNobody({{path, drive_ / "Windows/served.exe"}});

  platform::DeviceBuffer input{};
  std::copy(path.begin(), path.end(), input.begin());
  // Sends the request from a child process with the given uid, so the test itself stays root. The
  // exit status tells the outcome: 100 when the identity could not be changed, 2 for no
  // connection, 1 for no answer, 0 for an answer.
  const auto requestAs = [&](unsigned uid) {
    const pid_t child = ::fork();
    if (child == 0) {
      // Groups and gid must go before the uid: after setuid the child is no longer root and could
      // not change the other two.
      if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        ::_exit(100);
      }
      const auto device = platform::DeviceHandle::Open(userFolder_, kDriverDeviceName);
      const auto answer = device ? device->Control(DeleteFileControlCode, input) : std::nullopt;
      ::_exit(!device ? 2 : answer ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Another user who got into the folder (here: root lets them through) is not served.
  fs::permissions(userFolder_, fs::perms::others_exec, fs::perm_options::add);
  EXPECT_EQ(requestAs(65533), 1) << "connected, but no answer";
  EXPECT_TRUE(Exists("Windows/served.exe"));
  // Closed again so that the next request depends on the user's ownership of the folder and not on
  // the access opened for the stranger.
  fs::permissions(userFolder_, fs::perms::others_exec, fs::perm_options::remove);
  EXPECT_EQ(requestAs(kNobody), 0) << "the user it was started for is served";
  EXPECT_FALSE(Exists("Windows/served.exe"));

  // The user's manager finds the helper by its lock and stops it with a signal of its own.
  const int pid = std::stoi(test::ReadFile(userFolder_ / "PexaScan.run"));
  // An ordinary user may signal only a process whose real or saved uid is the user's own. Success
  // here therefore shows that the helper, though started by root, can be stopped by this user.
  EXPECT_EQ(AsNobody([pid] { return ::kill(pid, SIGTERM) == 0 ? 0 : 1; }), 0);
  EXPECT_TRUE(test::WaitFor([&] { return !fs::exists(userFolder_ / kDriverDeviceName); }))
      << "the helper ends and takes its device with it";
}

// One administrator's "yes" covers the files the helper was started with, and of those only what
// Windows or the user owns: a user who names a system file, another user's file or root's own file on
// the host, or asks for a file not on the list, removes nothing.
TEST_F(HelperForAUserTest, RemovesOnlyListedFilesOfWindowsOrOfTheUser) {
  const auto give = [](const fs::path& file) { ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0); };
  const std::string own = Put("Windows/own.exe");
  give(drive_ / "Windows/own.exe");
  // Left as root's on purpose: the file is on the helper's list, so only its owner can be the
  // reason for the refusal.
  const std::string roots = Put("Windows/roots.exe");
  const std::string unlisted = Put("Windows/unlisted.exe");
  give(drive_ / "Windows/unlisted.exe");
  fs::create_directory_symlink(drive_ / "Windows", drive_ / "Linked");
  const std::string behindLink = Put("Windows/behind.exe");
  give(drive_ / "Windows/behind.exe");
  // The user's own files, even, where no scan has anything to remove: the system and root's home.
  const std::string tag = std::to_string(::getpid());
  const fs::path system = "/etc/pexa-test-" + tag + ".exe";
  const fs::path rootHome = "/root/pexa-test-" + tag + ".exe";
  for (const fs::path& file : {system, rootHome}) {
    test::WriteFile(file, "MZ the user's own");
    give(file);
  }
  struct Case {
    std::string path;  // as the request names it
    std::string answer;
    fs::path file;  // what must be gone, or stay
    bool gone;
  };
  const std::vector<Case> cases{
      {own, "deleted", drive_ / "Windows/own.exe", true},
      {roots, "refused: neither on a Windows file system nor the user's own file",
       drive_ / "Windows/roots.exe", false},
      {unlisted, "refused: not one of the files the administrator agreed to remove",
       drive_ / "Windows/unlisted.exe", false},
      {"c:\\windows\\OWN.exe", "refused: not one of the files the administrator agreed to remove", {}, false},
      {"C:\\Linked\\behind.exe", "refused: a symbolic link on the path", drive_ / "Windows/behind.exe",
       false},
      {"C:\\etc\\pexa.exe", "refused: a file of the installed system (/etc)", system, false},
      {"C:\\root\\pexa.exe", "refused: a file in another user's home (/root)", rootHome, false},
  };
  // The Windows names need not match the native ones: C:\etc\pexa.exe stands for the test's file
  // in /etc. The refusals for /etc and /root thus show that the helper judges the native path.
  // unlisted.exe is left out, though the user owns it.
  const auto helper = StartForNobody({{own, drive_ / "Windows/own.exe"},
                                      {roots, drive_ / "Windows/roots.exe"},
                                      {"C:\\Linked\\behind.exe", drive_ / "Linked/behind.exe"},
                                      {"C:\\etc\\pexa.exe", system},
                                      {"C:\\root\\pexa.exe", rootHome}});
  for (const Case& c : cases) {
    // Requests are matched to the list letter by letter: the list holds own.exe under the spelling
    // Put returned, so c:\windows\OWN.exe is turned down as not agreed and not reported as already
    // gone.
    EXPECT_EQ(Ask(c.path), c.answer) << c.path;
    // The case with the other spelling names no file, because own.exe has already been deleted by
    // the first case.
    if (!c.file.empty()) {
      EXPECT_EQ(fs::exists(fs::symlink_status(c.file)), !c.gone) << c.path;
    }
  }
  // These two lie outside the temporary folder, so nothing else would clean them up.
  for (const fs::path& file : {system, rootHome}) {
    fs::remove(file);
  }
}

// On a Windows drive the files show as the mount's owner: root's (root mounted it) and the user's own
// go; another user's drive (the desktop mounted their stick for them) stays theirs.
TEST_F(HelperForAUserTest, OnAWindowsDriveOnlyRootsOrTheUsersOwnFilesGo) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no FUSE device here (/dev/fuse), so ntfs-3g cannot mount";
  }
  if (test::RunCommand("command -v mkntfs && command -v ntfs-3g").status != 0) {
    GTEST_SKIP() << "the ntfs-3g tools (mkntfs, ntfs-3g) are not installed";
  }
  const fs::path image = dir_ / "drive.img";
  // mkntfs needs -F to format an ordinary file in place of a block device; 8 MB is all the space
  // the test takes.
  const auto made = test::RunCommand("truncate -s 8M " + test::ShellQuote(image.string()) +
                                     " && mkntfs -F -q -f " + test::ShellQuote(image.string()) + " 2>&1");
  ASSERT_EQ(made.status, 0) << made.output;
  struct Case {
    unsigned owner;  // the uid ntfs-3g shows every file as
    std::string answer;
  };
  const std::vector<Case> cases{
      {0, "deleted"},
      {kNobody, "deleted"},
      {65533, "refused: a file on another user's drive"},
  };
  for (const Case& c : cases) {
    // The same image is mounted once per owner, one after the other, each time on a folder of its
    // own such as ntfs-65533. The uid option decides whom the files appear to belong to.
    const fs::path mount = dir_ / ("ntfs-" + std::to_string(c.owner));
    fs::create_directory(mount);
    const auto mounted =
        test::RunCommand("ntfs-3g -o uid=" + std::to_string(c.owner) + " " +
                         test::ShellQuote(image.string()) + " " + test::ShellQuote(mount.string()) + " 2>&1");
    ASSERT_EQ(mounted.status, 0) << mounted.output;
    test::WriteFile(mount / "threat.exe", "MZ on a Windows drive");
    {
      // The inner block ends the helper object before the drive is unmounted, since a process
      // still using the mount would keep it busy.
      const auto helper = StartForNobody({{"C:\\threat.exe", mount / "threat.exe"}});
      EXPECT_EQ(Ask("C:\\threat.exe"), c.answer) << "files shown as uid " << c.owner;
    }
    // The file must be gone exactly when the answer says deleted. It is then removed in either
    // case, so the next mount of the image starts without it.
    EXPECT_EQ(fs::exists(mount / "threat.exe"), c.answer != "deleted") << c.owner;
    fs::remove(mount / "threat.exe");
    EXPECT_EQ(test::RunCommand("umount " + test::ShellQuote(mount.string())).status, 0);
    // The lock outlives its helper's case otherwise; removing it gives the next start a folder
    // without one.
    fs::remove(userFolder_ / "PexaScan.run");
  }
}

TEST_F(HelperForAUserTest, ANativePathThatIsNotPlainIsRefusedAtTheStart) {
  // Three forms that are not plain: a relative path, one with a .. in it, and one with a doubled
  // slash. They are turned down as text, before the device is created, whether or not such a file
  // exists.
  for (const std::string& native :
       {std::string("relative/file.exe"), (drive_ / "Windows/../Windows/x.exe").string(),
        drive_.string() + "//x.exe"}) {
    const auto run = test::RunCommand(HelperCommand("65534", {{"C:\\x.exe", native}}) + " 2>&1");
    // Status 2 marks bad arguments, apart from the 1 given for a folder or lock that is refused.
    EXPECT_EQ(run.status, 2) << native << ": " << run.output;
    EXPECT_FALSE(fs::exists(userFolder_ / kDriverDeviceName)) << native;
  }
  // File arguments come in pairs, so a single trailing path cannot be assigned and must stop the
  // start.
  const auto odd = test::RunCommand(HelperCommand("65534") + " 'C:\\x.exe' 2>&1");
  EXPECT_EQ(odd.status, 2) << "a Windows path without its native path: " << odd.output;
}

// The service the scanner starts for a removal ends with the scanner, however the scanner ends: here it
// is killed outright, so no code of its own can stop the service.
TEST_F(ServiceLayerTest, AServiceTiedToItsStarterEndsWhenTheStarterIsKilled) {
  const std::string path = Put("Temp/held.exe");
  // The child reports over this pipe once its start attempt is finished, so the parent neither
  // guesses a delay nor kills it too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t scanner = ::fork();
  if (scanner == 0) {
    ::close(ready[0]);
    DriverControl driver(program_, drives_, runtime_);
    const std::vector<std::string> paths{path};
    driver.DriverOpen(paths);
    // R stands for an open device and F for a failed start. The child then pauses with its
    // DriverControl alive, which keeps the service in use until the kill.
    const char state = driver.DeviceOpen() ? 'R' : 'F';
    [[maybe_unused]] const ssize_t told = ::write(ready[1], &state, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char state = 0;
  // Returns with one byte once the child has reported, or with 0 if it died first, because the
  // parent has closed its own copy of the write end.
  const ssize_t heard = ::read(ready[0], &state, 1);
  ::close(ready[0]);
  ASSERT_EQ(heard, 1);
  ASSERT_EQ(state, 'R') << "the helper did not start";
  // Without this check the final one could pass on a service that had never been running.
  ASSERT_TRUE(Services().ServiceRunning(kDriverServiceName));
  ::kill(scanner, SIGKILL);
  ::waitpid(scanner, nullptr, 0);
  // The helper notices the death of its starter on its own, some time after the kill, so the state
  // is polled.
  EXPECT_TRUE(test::WaitFor([&] { return Services().ServiceStopped(kDriverServiceName); }))
      << "the helper outlived the scanner that started it";
  EXPECT_FALSE(fs::exists(runtime_ / kDriverDeviceName));
}

// Without a session's runtime folder the runtime folder is one of the process's own, under a name no one
// could have made before: a /tmp/pexa-UID that another user made (and could hold open) is never used.
TEST(RuntimeFolderTest, WithoutASessionFolderAFreshPrivateOneIsUsedAndGoesAtExit) {
  constexpr unsigned kUser = 65534;
  const bool root = platform::RunningAsRoot();
  // As root the child will switch to 65534, so that uid's folder name is the one to plant;
  // otherwise the child keeps the caller's uid.
  const unsigned uid = root ? kUser : ::geteuid();
  const fs::path planted = "/tmp/pexa-" + std::to_string(uid);
  // Planted only as root and only if the name is free, so a folder that was there before is
  // neither opened up nor removed afterwards.
  const bool plantedHere = root && !fs::exists(planted);
  if (plantedHere) {
    fs::create_directory(planted);
    fs::permissions(planted, fs::perms::all);  // root's, open to all: a trap for the user
  }
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // The uid goes last, because the other two calls need root.
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)) {
      ::_exit(100);
    }
    ::unsetenv("PEXA_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string folder = platform::RuntimeDirectory().string();
    // Repeated calls within one process must agree, or the parts that use the runtime folder would
    // look for the device in different places.
    const bool same = platform::RuntimeDirectory() == folder;
    const bool usable = platform::ServiceManager::Open(folder).has_value();
    // The folder's name travels back with the verdict: a bare newline means both checks passed,
    // and an exclamation mark before it means one failed.
    const std::string said = folder + (same && usable ? "\n" : "!\n");
    [[maybe_unused]] const ssize_t written = ::write(channel[1], said.data(), said.size());
    std::exit(0);  // an ordinary exit: the folder goes with it
  }
  ::close(channel[1]);
  std::string said;
  char buffer[256];
  // Reads until the child closes its end, and only then is the child waited for. The loop could
  // not finish if the parent still held the write end.
  for (ssize_t n = 0; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Cleaned up before the assertions below, since a failing ASSERT would leave the test with the
  // planted folder still in /tmp.
  if (plantedHere) {
    fs::remove(planted);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(said.ends_with("\n") && !said.ends_with("!\n"))
      << "one folder, usable by the service manager: " << said;
  // Drops the newline that ended the message, leaving the bare path.
  const fs::path folder = said.substr(0, said.size() - 1);
  EXPECT_NE(folder, planted);
  EXPECT_EQ(folder.parent_path(), "/tmp");
  EXPECT_TRUE(folder.filename().string().starts_with("pexa-")) << folder;
  // The child has already been waited for, so its exit handling is complete and no polling is
  // needed.
  EXPECT_FALSE(fs::exists(folder)) << "the empty folder is removed at exit";
}

}  // namespace
}  // namespace pexa::scanner
