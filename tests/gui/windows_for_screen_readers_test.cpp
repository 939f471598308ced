// The real programs as a screen reader meets them, through AT-SPI: on a display of their own (Xvfb with
// openbox) and an accessibility bus the test starts on a session bus of its own, a script reads each
// window, page by page, as the bus reports it. Every control that shows has a name and the role of its
// kind, links are links that can be followed, and nothing hidden (a wait box, another page, the log's
// staging text) claims to be on the screen. Skipped, with the reason, where the bus, the display or
// Debian's pyatspi cannot be had.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <filesystem>

#include "tests/gui/console_fixture.h"
#include "tests/gui/managed_display.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::ManagedDisplay;
using test::Started;
using test::WaitUntil;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
// Debian's interpreter: pyatspi is a package of its own (python3-pyatspi), not one for any Python.
constexpr const char* kPython = "/usr/bin/python3";

// One object the window reports as showing.
struct Shown {
  QString page;
  QString role;
  QString name;
  QStringList actions;
  QStringList within;  // its ancestors' names; "(not showing) …" for one that is not on the screen

  [[nodiscard]] std::string Describe() const {
    return (page + ": " + role + " \"" + name + "\" in " + within.join(" > ")).toStdString();
  }
};

// A session bus of the test's own with the accessibility bus on it.
class AccessibilityBus {
 public:
  AccessibilityBus() {
    daemon_ =
        std::make_unique<Started>("dbus-daemon", QStringList{"--session", "--nofork", "--print-address=1"},
                                  QProcessEnvironment::systemEnvironment());
    QProcess& daemon = daemon_->Process();
    if (!WaitUntil([&] { return daemon.canReadLine() || daemon.state() == QProcess::NotRunning; }, 10000) ||
        !daemon.canReadLine()) {
      return;
    }
    address_ = QString::fromLatin1(daemon.readLine()).trimmed();
    launcher_ = std::make_unique<Started>(kBusLauncher, QStringList{"--launch-immediately"}, With({}));
    ready_ = launcher_->Process().state() == QProcess::Running;
  }

  [[nodiscard]] bool Ready() const { return ready_; }

  // `environment` on this bus, with Qt's bridge to it on whatever the desktop's settings say.
  [[nodiscard]] QProcessEnvironment With(QProcessEnvironment environment) const {
    if (environment.isEmpty()) {
      environment = QProcessEnvironment::systemEnvironment();
    }
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.insert("NO_AT_BRIDGE", "0");
    return environment;
  }

 private:
  std::unique_ptr<Started> daemon_;
  std::unique_ptr<Started> launcher_;
  QString address_;
  bool ready_ = false;
};

class WindowsForScreenReadersTest : public ConsoleFixture {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "xprop", "dbus-daemon"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) {
        GTEST_SKIP() << "needs " << tool << " (Debian: xvfb, openbox, x11-utils, dbus-daemon)";
      }
    }
    if (!fs::exists(kBusLauncher)) {
      GTEST_SKIP() << "needs the accessibility bus (Debian: at-spi2-core)";
    }
    if (QProcess::execute(kPython, {"-c", "import pyatspi"}) != 0) {
      GTEST_SKIP() << "needs pyatspi for " << kPython << " (Debian: python3-pyatspi)";
    }
    display_ = std::make_unique<ManagedDisplay>(QSize(1280, 1024));
    if (!display_->Ready()) {
      GTEST_SKIP() << "no X server with openbox could be started";
    }
    bus_ = std::make_unique<AccessibilityBus>();
    if (!bus_->Ready()) {
      GTEST_SKIP() << "no session bus with the accessibility bus could be started";
    }
    for (const char* program : {"PexaVazaZaruzir", "PexaSubmit"}) {
      fs::copy_file(test::kBuildProgramDir / program, program_ / program);
    }
  }

  // What the screen reader's script reads of `program`'s window, page by page.
  std::vector<Shown> Read(const char* program) {
    Started started(QString::fromStdString((program_ / program).string()), {},
                    bus_->With(display_->Environment()));
    QProcess script;
    script.setProcessEnvironment(bus_->With(display_->Environment()));
    script.start(kPython, {QString(PEXA_SOURCE_DIR) + "/tests/gui/atspi_controls.py", program});
    const bool ended = script.waitForFinished(120000);
    EXPECT_TRUE(ended && script.exitCode() == 0) << script.readAllStandardError().toStdString()
                                                 << started.Process().readAllStandardError().toStdString();
    std::vector<Shown> shown;
    for (const QByteArray& line : script.readAllStandardOutput().split('\n')) {
      const QJsonObject row = QJsonDocument::fromJson(line).object();
      if (row.isEmpty()) {
        continue;
      }
      const auto strings = [](const QJsonValue& value) {
        QStringList list;
        for (const auto& item : value.toArray()) {
          list << item.toString();
        }
        return list;
      };
      shown.push_back({row["page"].toString(), row["role"].toString(), row["name"].toString(),
                       strings(row["actions"]), strings(row["in"])});
    }
    return shown;
  }

  std::unique_ptr<ManagedDisplay> display_;
  std::unique_ptr<AccessibilityBus> bus_;
};

// The roles a user meets a control by; each needs a name.
const QSet<QString> kControlRoles = {"push button",   "check box",    "radio button", "text", "list",
                                     "table",         "progress bar", "combo box",    "link", "page tab",
                                     "page tab list", "spin button",  "image"};

void ExpectNamedAndOnScreen(const std::vector<Shown>& shown) {
  for (const Shown& object : shown) {
    if (kControlRoles.contains(object.role)) {
      EXPECT_FALSE(object.name.trimmed().isEmpty()) << object.Describe() << " has no name";
    }
    for (const QString& ancestor : object.within) {
      EXPECT_FALSE(ancestor.startsWith("(not showing)"))
          << object.Describe() << " shows inside a hidden part";
    }
  }
}

bool Has(const std::vector<Shown>& shown, const QString& page, const QString& role, const QString& name) {
  return std::any_of(shown.begin(), shown.end(), [&](const Shown& object) {
    return object.page == page && object.role == role && object.name == name;
  });
}

TEST_F(WindowsForScreenReadersTest, TheConsoleShowsNamedControlsLinksAsLinksAndNothingHidden) {
  const std::vector<Shown> shown = Read("PexaVazaZaruzir");
  ASSERT_FALSE(shown.empty());
  ExpectNamedAndOnScreen(shown);

  // The links: "Check for Updates" and the update's details, each followed by the screen reader's
  // "press". (The site's address is one too; here, as in every console test, no site is set, and then
  // the address shows nowhere.)
  for (const auto& [page, name] :
       {std::pair{"Scan System", "Check for Updates"},
        std::pair{"Update Manager", "Click here to see the datails of the update"}}) {
    const auto link = std::find_if(
        shown.begin(), shown.end(), [&wantedPage = page, &wantedName = name](const Shown& object) {
          return object.page == wantedPage && object.name == wantedName && object.role != "page tab";
        });
    ASSERT_NE(link, shown.end()) << name;
    EXPECT_EQ(link->role, "link") << link->Describe();
    EXPECT_TRUE(link->actions.contains("Press")) << link->Describe();
  }

  // Each page shows its own controls and none of another's, nor the hidden ones.
  const struct {
    const char* page;
    const char* role;
    const char* name;
    bool shows;
  } cases[] = {
      {"Threat Net", "list", "Suspicious Files", true},
      {"Threat Net", "text", "Your Contact E-mail (if you need a reply)", true},
      {"Threat Net", "progress bar", "Please wait....", false},  // the wait box, hidden until a submission
      {"Submit Sample", "list", "File to Submit", true},
      {"Submit Sample", "progress bar", "Please wait....", false},
      {"Update Manager", "table", "Updates", true},
      {"Update Manager", "progress bar", "Download progress", true},
      {"View Log", "table", "View Log", true},
      {"View Log", "text", "View Log", false},         // the hidden text the log is copied from
      {"Scan System", "push button", "Start", false},  // Threat Net's, on a page not shown
      {"Settings", "push button", "Quick Scan", false},
      {"Scan System", "push button", "Scroll Left", false},  // the tab bar needs no arrows
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Has(shown, c.page, c.role, c.name), c.shows)
        << c.page << ": " << c.role << " \"" << c.name << "\"";
  }
}

TEST_F(WindowsForScreenReadersTest, TheSubmittersIdleWindowShowsNamedControlsAndNoWaitNote) {
  const std::vector<Shown> shown = Read("PexaSubmit");
  ASSERT_FALSE(shown.empty());
  ExpectNamedAndOnScreen(shown);
  EXPECT_TRUE(Has(shown, "", "list", "Files being sent"));
  EXPECT_TRUE(Has(shown, "", "progress bar", "Progress"));
  EXPECT_TRUE(Has(shown, "", "push button", "Submit Sample"));
  EXPECT_FALSE(Has(shown, "", "label", "This may take few minutes. please wait..."));
}

}  // namespace
}  // namespace pexa::console
