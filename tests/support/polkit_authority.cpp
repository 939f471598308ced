/*
 * Installs a polkit action and a matching rule for one test, then brings up whatever is needed to
 * apply them. The constructor writes both files, and Start then finds or launches the system bus,
 * finds or launches polkitd on it, and polls until a check made as the user gives the answer the
 * rule asks for. Unavailable is meant to be asked first, since the paths written to belong to
 * root. The destructor takes the files away and ends only the daemons this object launched.
 */
#include "tests/support/polkit_authority.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "tests/support/temp_dir.h"

namespace pexa::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPkexec = "/usr/bin/pkexec";
constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* kSystemBus = "/run/dbus/system_bus_socket";

bool Answers(const std::string& question) {
  // The redirection binds to the last command of a pipeline, and the status is that command's too,
  // so a question ending in grep is answered by grep.
  return RunCommand(question + " >/dev/null 2>&1").status == 0;
}

void WriteReadable(const fs::path& file, const std::string& content) {
  WriteFile(file, content);
  // The mode is set outright to 0644 because the umask could leave the file closed to polkitd,
  // which may run under an account of its own.
  fs::permissions(
      file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again: "a" to "aa" turns "aba" into "aabaa". The pattern must not be empty, or the
  // loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<std::string> PolkitAuthority::Unavailable() {
  if (::geteuid() != 0) {
    return "installing a polkit action and rule needs root";
  }
  struct stat pkexec {};
  // pkexec gains root through its set-user-ID bit, so a copy without that bit counts as missing.
  if (::stat(kPkexec, &pkexec) != 0 || (pkexec.st_mode & S_ISUID) == 0 || !fs::exists(kPolkitd)) {
    return "pkexec (set-user-ID) or polkitd is not installed here";
  }
  return std::nullopt;
}

PolkitAuthority::PolkitAuthority(const fs::path& program, std::string user, Rule rule, fs::path logFolder)
    : actionId_("org.pexa.vazazaruzir.test" + std::to_string(::getpid())),
      user_(std::move(user)),
      rule_(rule),
      logFolder_(std::move(logFolder)),
      actionFile_("/usr/share/polkit-1/actions/" + actionId_ + ".policy"),
      ruleFile_("/etc/polkit-1/rules.d/10-pexa-test" + std::to_string(::getpid()) + ".rules") {
  // The product's own action, under a name of this test's: its defaults are what the test runs under.
  std::string action = ReadFile(fs::path(PEXA_SOURCE_DIR) / "dist/polkit/org.pexa.vazazaruzir.policy.in");
  Replace(action, "org.pexa.vazazaruzir.remove", actionId_);
  // Resolves links and throws when the program does not exist.
  Replace(action, "@PEXA_HELPER_PATH@", fs::canonical(program).string());
  WriteReadable(actionFile_, action);
  // For another action or user the function returns nothing, which leaves the decision to later
  // rules. Polkit reads rule files in name order, so the "10-" prefix puts this one early.
  WriteReadable(ruleFile_,
                "polkit.addRule(function(action, subject) {\n"
                "  if (action.id == \"" +
                    actionId_ + "\" && subject.user == \"" + user_ +
                    "\") {\n"
                    "    return polkit.Result." +
                    (rule_ == Rule::Allow  ? "YES"
                     : rule_ == Rule::Deny ? "NO"
                                           : "AUTH_ADMIN") +
                    ";\n  }\n});\n");
}

PolkitAuthority::~PolkitAuthority() {
  std::error_code ignored;
  fs::remove(ruleFile_, ignored);
  fs::remove(actionFile_, ignored);
  // polkitd is a client of the bus, so it ends first.
  polkitd_.reset();
  bus_.reset();
}

bool PolkitAuthority::Start(std::string& why) {
  const std::string onTheBus =
      "dbus-send --system --print-reply --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.GetId";
  if (!Answers(onTheBus)) {
    std::error_code ignored;
    fs::remove(kSystemBus, ignored);  // left by a bus that is gone
    bus_ = std::make_unique<Daemon>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile", "--nosyslog"},
        std::vector<std::pair<std::string, std::string>>{}, logFolder_ / "bus.log");
    if (!WaitFor([&] { return Answers(onTheBus); })) {
      why = "the system bus did not start: " + ReadFile(logFolder_ / "bus.log");
      return false;
    }
  }
  const std::string authorityRuns =
      "dbus-send --system --print-reply --dest=org.freedesktop.DBus / "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 "
      "| grep -q 'boolean true'";
  // NameHasOwner succeeds whether or not the name is taken, so the printed boolean decides, not
  // the status of dbus-send.
  if (!Answers(authorityRuns)) {
    polkitd_ = std::make_unique<Daemon>(std::vector<std::string>{kPolkitd, "--no-debug"},
                                        std::vector<std::pair<std::string, std::string>>{},
                                        logFolder_ / "polkitd.log");
    if (!WaitFor([&] { return Answers(authorityRuns); })) {
      why = "polkitd did not start: " + ReadFile(logFolder_ / "polkitd.log");
      return false;
    }
  }
  // A polkitd that ran before reads the new files a moment after they appear.
  const passwd* account = ::getpwnam(user_.c_str());
  if (account == nullptr) {
    why = "no user " + user_ + " here";
    return false;
  }
  // The single quotes keep the outer shell from expanding $$: it becomes the pid of the inner sh,
  // which already runs with the user's ids, so polkit sees that user as the subject.
  const std::string decided = "setpriv --reuid=" + std::to_string(account->pw_uid) +
                              " --regid=" + std::to_string(account->pw_gid) +
                              " --clear-groups sh -c 'pkcheck --action-id " + actionId_ + " --process $$'";
  // pkcheck says 0 for a consent, 1 for a refusal, 2 where it would have to ask.
  const int expected = rule_ == Rule::Allow ? 0 : rule_ == Rule::Deny ? 1 : 2;
  if (!WaitFor([&] { return RunCommand(decided + " >/dev/null 2>&1").status == expected; })) {
    why = "polkitd does not apply the test's rule";
    return false;
  }
  return true;
}

}  // namespace pexa::test
