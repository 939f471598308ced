// pexa-scan --remove run by an ordinary user ("nobody"): the removal helper is started through pkexec,
// and polkit decides, by a rule of the test's own that allows that user, or one that denies. The real
// authority runs: the machine's system bus (or one the test starts at the system bus's address, the
// only one pkexec talks to) and polkitd on it. Needs root to set this up, pkexec and polkitd; skips with
// the reason otherwise.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/file_digest.h"
#include "common/short_date.h"
#include "platform/process.h"
#include "tests/support/daemon.h"
#include "tests/tools/scan_cli_fixture.h"

namespace pexa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPkexec = "/usr/bin/pkexec";
constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* kSystemBus = "/run/dbus/system_bus_socket";
constexpr unsigned kNobody = 65534;

bool Answers(const std::string& question) {
  return test::RunCommand(question + " >/dev/null 2>&1").status == 0;
}

class PexaScanPolkitTest : public test::ScanCliTest {
 protected:
  void SetUp() override {
    if (!platform::RunningAsRoot()) {
      GTEST_SKIP() << "installing a polkit action and rule needs root";
    }
    struct stat pkexec {};
    if (::stat(kPkexec, &pkexec) != 0 || (pkexec.st_mode & S_ISUID) == 0 || !fs::exists(kPolkitd)) {
      GTEST_SKIP() << "pkexec (set-user-ID) or polkitd is not installed here";
    }
    // The scan runs as nobody: it must reach the program directory, the helper and the drive, and may
    // write what the scanner writes, but cannot delete the threats itself.
    fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::copy_file(kBuildProgramDir / "PexaScan.sys", program_ / "PexaScan.sys");
    test::MakeFolders(drive_, {"Windows/System32"});
    evil_ = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    Source("threats.txt", FileDigest(evil_) + ",Trojan.Made.Up\n");
    BuildDatabase();
    test::WriteFile(program_ / "his.log", "");
    fs::permissions(program_, fs::perms::all);
    for (const char* file : {"his.log", "vendor.ini"}) {
      fs::permissions(program_ / file, fs::perms::all);
    }
    fs::create_directory(runtime_);
    ASSERT_EQ(::chown(runtime_.c_str(), kNobody, kNobody), 0);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);

    // pkexec asks for the action whose program is the helper by its real path.
    actionFile_ = "/usr/share/polkit-1/actions/org.pexa.vazazaruzir.test" + std::to_string(::getpid()) + ".policy";
    test::WriteFile(actionFile_,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
                    "<policyconfig><action id=\"" + ActionId() + "\"><description>test</description>"
                    "<message>test</message><defaults><allow_any>auth_admin_keep</allow_any>"
                    "<allow_inactive>auth_admin_keep</allow_inactive><allow_active>auth_admin_keep</allow_active>"
                    "</defaults><annotate key=\"org.freedesktop.policykit.exec.path\">" +
                        fs::canonical(program_ / "PexaScan.sys").string() + "</annotate></action></policyconfig>\n");
    fs::permissions(actionFile_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read);
    ruleFile_ = "/etc/polkit-1/rules.d/10-pexa-test" + std::to_string(::getpid()) + ".rules";
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove(ruleFile_, ignored);
    fs::remove(actionFile_, ignored);
    polkitd_.reset();
    bus_.reset();
  }

  [[nodiscard]] std::string ActionId() const { return "org.pexa.vazazaruzir.test" + std::to_string(::getpid()); }

  // Installs the rule (allow or deny nobody), then makes sure a bus and polkitd run that know both.
  void Authority(bool allow) {
    test::WriteFile(ruleFile_, "polkit.addRule(function(action, subject) {\n"
                               "  if (action.id == \"" + ActionId() + "\" && subject.user == \"nobody\") {\n"
                               "    return polkit.Result." + (allow ? "YES" : "NO") + ";\n  }\n});\n");
    fs::permissions(ruleFile_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
    const std::string onTheBus = "dbus-send --system --print-reply --dest=org.freedesktop.DBus / "
                                 "org.freedesktop.DBus.GetId";
    if (!Answers(onTheBus)) {
      std::error_code ignored;
      fs::remove(kSystemBus, ignored);  // left by a bus that is gone
      bus_ = std::make_unique<test::Daemon>(
          std::vector<std::string>{"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile", "--nosyslog"},
          std::vector<std::pair<std::string, std::string>>{}, dir_ / "bus.log");
      ASSERT_TRUE(test::WaitFor([&] { return Answers(onTheBus); })) << test::ReadFile(dir_ / "bus.log");
    }
    const std::string authorityRuns = "dbus-send --system --print-reply --dest=org.freedesktop.DBus / "
                                      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 "
                                      "| grep -q 'boolean true'";
    if (!Answers(authorityRuns)) {
      polkitd_ = std::make_unique<test::Daemon>(std::vector<std::string>{kPolkitd, "--no-debug"},
                                                std::vector<std::pair<std::string, std::string>>{},
                                                dir_ / "polkitd.log");
      ASSERT_TRUE(test::WaitFor([&] { return Answers(authorityRuns); })) << test::ReadFile(dir_ / "polkitd.log");
    }
    // A polkitd that ran before reads new files when it notices them.
    ASSERT_TRUE(test::WaitFor([&] { return Answers("pkaction --action-id " + ActionId()); }));
    const std::string decided = "pkcheck --action-id " + ActionId() + " --process $$";
    ASSERT_TRUE(test::WaitFor([&] {
      return Answers("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + decided + "'") == allow;
    })) << "polkitd does not apply the test's rule";
  }

  Run RemovingScanAsNobody() {
    return Scan("--remove a", "PEXA_RUNTIME_DIR=" + Quote(runtime_) +
                                  " setpriv --reuid=65534 --regid=65534 --clear-groups");
  }

  fs::path runtime_ = dir_ / "run";
  fs::path evil_;
  fs::path actionFile_;
  fs::path ruleFile_;
  std::unique_ptr<test::Daemon> bus_;
  std::unique_ptr<test::Daemon> polkitd_;
};

TEST_F(PexaScanPolkitTest, AllowedByPolkitTheHelperRemovesForTheUser) {
  Authority(true);
  ASSERT_FALSE(Answers("setpriv --reuid=65534 --regid=65534 --clear-groups rm -f " + Quote(evil_)))
      << "the user must not be able to delete the threat alone";
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out,
            "THREAT\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\n"
            "REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tgone\n")
      << run.err;
  EXPECT_FALSE(fs::exists(evil_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"),
            "Trojan.Made.Up,C:\\Windows\\System32\\evil.exe," + ShortDate() + "\r\n");
  // The helper was stopped by the user who started it, and its files went with the service.
  EXPECT_TRUE(fs::is_empty(runtime_)) << "left in the runtime folder";
  EXPECT_FALSE(Answers("pgrep -x PexaScan.sys")) << "the helper still runs";
}

TEST_F(PexaScanPolkitTest, DeniedByPolkitEveryFileStaysWithTheRefusalAsItsReason) {
  Authority(false);
  const Run run = RemovingScanAsNobody();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.out.find("REMOVED\tTrojan.Made.Up\tC:\\\\Windows\\\\System32\\\\evil.exe\tstill there\t"
                         "the administrator's consent was refused (Error executing command as another user: "
                         "Not authorized)\n"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_TRUE(fs::exists(evil_));
  EXPECT_EQ(test::ReadFile(program_ / "his.log"), "") << "nothing that stayed is logged";
  EXPECT_TRUE(fs::is_empty(runtime_)) << "left in the runtime folder";
}

}  // namespace
}  // namespace pexa
