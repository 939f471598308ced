#pragma once
// The machine's real authority for a test: a polkit action for a program, a rule that allows or denies
// one user, and a system bus with polkitd on it that apply them. pkexec talks only to the system bus at
// its fixed address, so the bus is the machine's when one runs, else one started here at that address;
// polkitd likewise. What the test started ends, and the files it installed go, with the object.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/daemon.h"

namespace pexa::test {

class PolkitAuthority {
 public:
  // Why the authority cannot be used here (not root, no pkexec or polkitd); nothing when it can.
  static std::optional<std::string> Unavailable();

  // What polkit answers `user` for the action.
  enum class Rule {
    Allow,
    Deny,
    Ask,  // polkit must ask for the administrator's password, as the action's defaults say
  };

  // Installs an action whose program is `program` (by its real path) and a rule that gives `user`
  // that action's consent (`allow`) or refuses it; logs go to `logFolder`.
  PolkitAuthority(const std::filesystem::path& program, const std::string& user, bool allow,
                  std::filesystem::path logFolder)
      : PolkitAuthority(program, user, allow ? Rule::Allow : Rule::Deny, std::move(logFolder)) {}
  PolkitAuthority(const std::filesystem::path& program, std::string user, Rule rule,
                  std::filesystem::path logFolder);
  PolkitAuthority(const PolkitAuthority&) = delete;
  PolkitAuthority& operator=(const PolkitAuthority&) = delete;
  ~PolkitAuthority();

  // Starts the bus and polkitd where they do not run, and waits until polkitd decides for `user` as
  // the rule says; false (with the logs in `why`) when it does not.
  bool Start(std::string& why);

 private:
  std::string actionId_;
  std::string user_;
  Rule rule_;
  std::filesystem::path logFolder_;
  std::filesystem::path actionFile_;
  std::filesystem::path ruleFile_;
  std::unique_ptr<Daemon> bus_;
  std::unique_ptr<Daemon> polkitd_;
};

}  // namespace pexa::test
