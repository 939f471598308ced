// The scan window run by an ordinary user ("nobody"): a Quick scan, then "Remove". The removal helper
// starts through pkexec and the real polkit decides, by a rule of the test's own that allows that user,
// or one that denies. The test process itself becomes that user for the window's life (root stays its
// saved id, to set things back). Needs root to set this up, pkexec and polkitd; skips otherwise.

#include <grp.h>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "scanner/engine/driver_control.h"
#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"
#include "tests/support/polkit_authority.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The whole process (every thread) runs as `uid` and `gid`, with no other group, while this lives; root
// stays the saved user, to come back.
class ProcessUser {
 public:
  ProcessUser(uid_t uid, gid_t gid)
      : groups_(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0))) {
    groups_.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups_.size()), groups_.data())));
    changed_ = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, 0) == 0 && ::setresuid(uid, uid, 0) == 0;
  }
  ProcessUser(const ProcessUser&) = delete;
  ProcessUser& operator=(const ProcessUser&) = delete;
  ~ProcessUser() {
    [[maybe_unused]] const bool back = ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0 &&
                                       ::setgroups(groups_.size(), groups_.data()) == 0;
  }
  [[nodiscard]] bool Changed() const { return changed_; }

 private:
  std::vector<gid_t> groups_;
  bool changed_ = false;
};

class ScanWindowPolkitTest : public ScanResultsFixture {
 protected:
  void SetUp() override {
    if (const auto why = test::PolkitAuthority::Unavailable()) {
      GTEST_SKIP() << *why;
    }
    fs::copy_file(test::kBuildProgramDir / scanner::kDriverFile, program_ / scanner::kDriverFile);
    BuildDatabase();
    test::WriteFile(HistoryFile(), "");
    // The user may reach everything and write the program directory, but cannot delete the threats.
    fs::permissions(dir_.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directory(runtime_);
    ASSERT_EQ(test::RunCommand("chown -R 65534 " + test::ShellQuote(program_.string()) + " " +
                               test::ShellQuote(runtime_.string()))
                  .status,
              0);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    // The threats are the user's own files in folders of root's: the user cannot delete them alone,
    // and the helper may for them.
    for (const fs::path& threat : {threatA_, threatB_, threatC_}) {
      ASSERT_EQ(::chown(threat.c_str(), kNobody, kNobody), 0) << threat;
    }
    const char* given = std::getenv("PEXA_RUNTIME_DIR");
    savedRuntime_ = given != nullptr ? given : "";
    ::setenv("PEXA_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      ::setenv("PEXA_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    }
  }

  // A Quick scan and "Remove" as nobody under the given rule: the one message box's text, and the rows'
  // statuses after it.
  void RemoveAsNobody(bool allow, QString& message, QStringList& statuses, QString* title = nullptr) {
    test::PolkitAuthority authority(program_ / scanner::kDriverFile, "nobody", allow, dir_.Path());
    std::string why;
    ASSERT_TRUE(authority.Start(why)) << why;
    const ProcessUser nobody(kNobody, kNobody);
    ASSERT_TRUE(nobody.Changed());
    auto window = OpenScanned();
    ASSERT_EQ(window->ThreatRows().rowCount(), 3);
    QStringList texts;
    QStringList titles;
    const test::ModalHandler watcher([&texts, &titles](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        texts.append(box->text());
        titles.append(box->windowTitle());
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
      }
    });
    test::Find<QPushButton>(*window, "Button3")->click();
    ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    message = texts.front();
    if (title != nullptr) {
      *title = titles.front();
    }
    statuses = Column(window->ThreatRows(), 2);
    window.reset();  // its end stops the helper, as the user
    EXPECT_TRUE(fs::is_empty(runtime_)) << "the service and its device went with the window";
  }

  fs::path runtime_ = dir_ / "nobody-run";
  std::string savedRuntime_;
};

TEST_F(ScanWindowPolkitTest, AllowedTheUsersWindowRemovesEveryThreat) {
  QString message;
  QStringList statuses;
  ASSERT_NO_FATAL_FAILURE(RemoveAsNobody(true, message, statuses));
  EXPECT_EQ(message, "Total Threat Removed : 3 Items");
  EXPECT_TRUE(statuses.isEmpty()) << "removed rows leave the list";
  for (const fs::path& file : {threatA_, threatB_, threatC_}) {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  const std::string history = test::ReadFile(HistoryFile());
  EXPECT_EQ(std::ranges::count(history, '\n'), 3) << "each removal is logged: " << history;
}

TEST_F(ScanWindowPolkitTest, DeniedEveryRowStaysWithTheRefusalAsTheReason) {
  QString message;
  QStringList statuses;
  QString title;
  ASSERT_NO_FATAL_FAILURE(RemoveAsNobody(false, message, statuses, &title));
  EXPECT_EQ(title, "Warning") << "a box that warns says so";
  EXPECT_EQ(
      message,
      "3 threats could not be removed: the administrator's consent was refused (Error executing command as "
      "another user: Not authorized).");
  EXPECT_EQ(statuses, QStringList(3, "Not Removed"));
  for (const fs::path& file : {threatA_, threatB_, threatC_}) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  EXPECT_EQ(test::ReadFile(HistoryFile()), "");
}

}  // namespace
}  // namespace pexa::scanner
