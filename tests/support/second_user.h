#pragma once
// A second user account on the machine, made for a test (useradd) and removed with it (userdel): the
// local user whose files and links a program run as root must not trust.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace pexa::test {

class SecondUser {
 public:
  // The account, or nothing with the reason in `whyNot` (not root, no useradd, or it failed).
  static std::unique_ptr<SecondUser> Make(std::string& whyNot);

  SecondUser(std::string name, uid_t uid, gid_t gid) : name_(std::move(name)), uid_(uid), gid_(gid) {}
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;
  ~SecondUser();

  [[nodiscard]] uid_t Uid() const { return uid_; }
  [[nodiscard]] gid_t Gid() const { return gid_; }

  // Gives a file, folder or link (the link itself, never what it points at) to this user.
  void Own(const std::filesystem::path& entry) const;

 private:
  std::string name_;
  uid_t uid_;
  gid_t gid_;
};

}  // namespace pexa::test
