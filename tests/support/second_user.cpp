/*
 * Creates a system account named after the test process's pid and deletes it in the destructor,
 * with Make reporting root, tool or useradd trouble as text in `whyNot` and a null result, while
 * Own throws when it fails.
 */
#include "tests/support/second_user.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace pexa::test {

std::unique_ptr<SecondUser> SecondUser::Make(std::string& whyNot) {
  if (::geteuid() != 0) {
    whyNot = "making a second user takes root";
    return nullptr;
  }
  if (::access("/usr/sbin/useradd", X_OK) != 0 || ::access("/usr/sbin/userdel", X_OK) != 0) {
    whyNot = "useradd and userdel are not installed";
    return nullptr;
  }
  // One name per test process, so tests run side by side do not meet.
  const std::string name = "pexatest" + std::to_string(::getpid());
  const CommandResult made =
      RunCommand("/usr/sbin/useradd --system --no-create-home --shell /usr/sbin/nologin " + name + " 2>&1");
  // useradd picks the ids itself, so they are read back from the account database. A failed
  // useradd skips the lookup and ends in the same null check.
  const passwd* entry = made.status == 0 ? ::getpwnam(name.c_str()) : nullptr;
  if (entry == nullptr) {
    whyNot = "useradd failed: " + made.output;
    return nullptr;
  }
  return std::make_unique<SecondUser>(name, entry->pw_uid, entry->pw_gid);
}

SecondUser::~SecondUser() {
  RunCommand("/usr/sbin/userdel " + name_ + " 2>&1");
}

void SecondUser::Own(const std::filesystem::path& entry) const {
  if (::lchown(entry.c_str(), uid_, gid_) != 0) {
    throw std::runtime_error("cannot give " + entry.string() + " to the second user");
  }
}

}  // namespace pexa::test
