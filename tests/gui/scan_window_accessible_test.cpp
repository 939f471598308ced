// What the scan window tells screen readers and the desktop: every control a user meets has a name and
// its role, the parts kept hidden for good (the never shown "Force Remove", the hidden counter, the log
// page reached by code only, its tab) are not there at all, and the window is a frame of its own
// program, PexaScanner, with its own class beside the console's. Checked on the accessible tree Qt
// builds (offscreen, always) and through at-spi as a screen reader reads it from the real program under
// Xvfb and openbox with a session bus of the test's own (skipped, with the reason, where a part of that
// is missing).

#include <QAccessible>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <map>
#include <optional>

#include "common/file_digest.h"
#include "scanner/window/scan_window.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/managed_display.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// A control as a screen reader names it: its role (as at-spi spells it) and its name. `front`: on the part
// of the window a fresh window shows (not on the page behind).
struct Control {
  const char* role;
  const char* name;
  bool front;
};

const Control kControls[] = {
    {"frame", kWindowCaption, true},
    {"radio button", "Quick Scan", true},
    {"radio button", "Custom Scan", true},
    {"radio button", "Full Scan", true},
    {"push button", "Scan Now", true},
    {"push button", "Stop Scan", true},
    {"image", "Scanner", true},
    {"progress bar", "Total Progress", true},
    {"text", "Scan messages", true},
    {"radio button", "High-speed", true},
    {"radio button", "Normal", true},
    {"radio button", "Lower Scan priority to reduce CPU usage", true},
    {"page tab", "Scan Results", true},
    {"page tab", "Suspicious File", true},
    {"table", "Scan Results", true},
    {"check box", "Select All", true},
    {"push button", "Remove", true},
    {"push button", "Quit", true},
    {"table", "Suspicious File", false},
    {"push button", "Submit Sample", false},
    {"push button", "Clear All", false},
};

// Names only the parts hidden for good carry: none of them may be in the tree.
const char* const kHiddenNames[] = {"Force Remove", "Scanner Logs", "Refresh", "Copy To Clipboard"};

// The roles of controls a user works with: each must have a name.
const char* const kNamedRoles[] = {"push button",  "radio button", "check box", "table", "text",
                                   "progress bar", "page tab",     "combo box", "link",  "image"};

class ScanWindowAccessibleTest : public test::ProgramFixture {
 protected:
  ScanWindowAccessibleTest() {
    const fs::path threat = Put("Windows/System32/evil.exe", "MZ a made-up threat");
    Source("threats.txt", common::FileDigest(threat) + ",Trojan.Made.Up\n");
    BuildDatabase();
  }
};

// One object of an accessible tree, whichever way it was read; its role as at-spi spells it.
struct Node {
  int depth = 0;
  QString role;
  QString name;
  bool showing = false;
  const QObject* object = nullptr;  // Qt's tree only
  int parent = -1;                  // index of the parent node; -1 for the root
};

// Qt's roles by the names at-spi gives them (those the tests look at).
QString RoleName(QAccessible::Role role) {
  static const std::map<QAccessible::Role, const char*> kNames{{QAccessible::Window, "frame"},
                                                               {QAccessible::RadioButton, "radio button"},
                                                               {QAccessible::PushButton, "push button"},
                                                               {QAccessible::CheckBox, "check box"},
                                                               {QAccessible::Graphic, "image"},
                                                               {QAccessible::ProgressBar, "progress bar"},
                                                               {QAccessible::EditableText, "text"},
                                                               {QAccessible::PageTab, "page tab"},
                                                               {QAccessible::PageTabList, "page tab list"},
                                                               {QAccessible::LayeredPane, "layered pane"},
                                                               {QAccessible::Table, "table"},
                                                               {QAccessible::ComboBox, "combo box"},
                                                               {QAccessible::Link, "link"},
                                                               {QAccessible::StaticText, "label"}};
  const auto found = kNames.find(role);
  return found != kNames.end() ? QString(found->second) : QString("role %1").arg(role);
}

void WalkQt(QAccessibleInterface* node, int depth, int parent, std::vector<Node>& tree) {
  if (node == nullptr || !node->isValid()) {
    return;
  }
  tree.push_back({depth, RoleName(node->role()), node->text(QAccessible::Name), !node->state().invisible,
                  node->object(), parent});
  const int self = static_cast<int>(tree.size()) - 1;
  for (int child = 0; child < node->childCount(); ++child) {
    WalkQt(node->child(child), depth + 1, self, tree);
  }
}

std::string Describe(const Node& node) {
  return node.role.toStdString() + " \"" + node.name.toStdString() + "\"";
}

// What both trees must tell of a fresh window: its frame first, every control of the table by role and
// name (those in front as showing), a name for every control a user works with, and no part hidden for
// good. What a showing container holds shows too, but for the page behind the one in front and the
// scroll parts of a text area or a tab bar, which show when they are needed.
void ExpectEveryControlAndNothingHidden(const std::vector<Node>& tree) {
  ASSERT_FALSE(tree.empty());
  const auto frame = std::ranges::find(tree, QString("frame"), &Node::role);
  ASSERT_NE(frame, tree.end()) << "the window is no frame";
  EXPECT_EQ(frame->name, kWindowCaption);
  for (const Control& control : kControls) {
    const auto found = std::ranges::find_if(
        tree, [&](const Node& node) { return node.role == control.role && node.name == control.name; });
    if (found == tree.end()) {
      ADD_FAILURE() << control.role << " \"" << control.name << "\" is not told";
      continue;
    }
    if (control.front) {
      EXPECT_TRUE(found->showing) << Describe(*found) << " is not told as showing";
    }
  }
  for (const Node& node : tree) {
    for (const char* hidden : kHiddenNames) {
      EXPECT_NE(node.name.toStdString(), hidden) << Describe(node) << " is hidden for good";
    }
    if (std::ranges::find(kNamedRoles, node.role) != std::end(kNamedRoles)) {
      EXPECT_FALSE(node.name.trimmed().isEmpty()) << "a " << node.role.toStdString() << " has no name";
    }
    if (node.parent >= 0) {
      const Node& parent = tree.at(static_cast<std::size_t>(node.parent));
      const bool mayBeOutOfSight = parent.role == "layered pane" || parent.role == "text" ||
                                   parent.role == "page tab list" || !parent.showing;
      EXPECT_TRUE(node.showing || mayBeOutOfSight)
          << Describe(node) << " in " << Describe(parent) << " is hidden yet told";
    }
  }
  // The page tabs are the two a user can pick.
  QStringList tabs;
  for (const Node& node : tree) {
    if (node.role == "page tab") {
      tabs.append(node.name);
    }
  }
  EXPECT_EQ(tabs, (QStringList{"Scan Results", "Suspicious File"}));
}

TEST_F(ScanWindowAccessibleTest, QtTellsEveryControlByNameAndRoleAndNothingHiddenForGood) {
  ScanWindow window(database::ReadDatabaseSource(program_), {});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<Node> tree;
  WalkQt(QAccessible::queryAccessibleInterface(&window), 0, -1, tree);
  ExpectEveryControlAndNothingHidden(tree);
  EXPECT_EQ(tree.front().role, "frame") << "the window is a frame, not a filler";
  // The controls kept hidden, found by the names the window gives them: none of them is in the tree.
  QSet<const QObject*> inTree;
  for (const Node& node : tree) {
    inTree.insert(node.object);
  }
  for (const char* name : {"suiButton1", "Label_yijing", "TabSheet2", "ListView2", "Memo1", "Button6"}) {
    const QObject* hidden = window.findChild<QObject*>(name);
    ASSERT_NE(hidden, nullptr) << name;
    EXPECT_FALSE(inTree.contains(hidden)) << name << " is hidden for good, yet in the tree";
  }
}

// The parts of a desktop a screen reader needs: Xvfb with openbox, a session bus with the accessibility
// bus on it, and pyatspi to read the tree as a screen reader does.
class AccessibleDesktop {
 public:
  AccessibleDesktop() {
    for (const char* tool : {"Xvfb", "openbox", "xprop", "dbus-daemon", "dbus-send"}) {
      if (QStandardPaths::findExecutable(tool).isEmpty()) {
        missing_ =
            std::string("needs ") + tool + " (Debian: xvfb, openbox, x11-utils, dbus-daemon, dbus-bin)";
        return;
      }
    }
    if (!fs::exists(kBusLauncher)) {
      missing_ = std::string("needs ") + kBusLauncher + " (Debian: at-spi2-core)";
      return;
    }
    for (const char* python : {"/usr/bin/python3", "python3"}) {
      QProcess probe;
      probe.start(python, {"-c", "import pyatspi"});
      if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
          probe.exitCode() == 0) {
        python_ = python;
        break;
      }
    }
    if (python_.isEmpty()) {
      missing_ = "needs Python's pyatspi (Debian: python3-pyatspi)";
      return;
    }
    display_ = std::make_unique<test::ManagedDisplay>(QSize(1280, 1024));
    if (!display_->Ready()) {
      missing_ = "no X server with openbox could be started";
      return;
    }
    // A session bus of the test's own: the scanner registers with the accessibility bus found on it.
    bus_ = std::make_unique<test::Started>(
        "dbus-daemon", QStringList{"--session", "--nofork", "--print-address=1"}, display_->Environment());
    QProcess& bus = bus_->Process();
    if (!WaitUntil([&] { return bus.canReadLine() || bus.state() == QProcess::NotRunning; }, 10000) ||
        !bus.canReadLine()) {
      missing_ = "no session bus could be started";
      return;
    }
    address_ = QString::fromLatin1(bus.readLine()).trimmed();
    launcher_ =
        std::make_unique<test::Started>(kBusLauncher, QStringList{"--launch-immediately"}, Environment());
    // The launcher names itself on the session bus once the accessibility bus runs.
    if (!WaitUntil([this] { return BusAddress(); }, 10000)) {
      missing_ = "the accessibility bus did not start";
    }
  }

  // Why the desktop is not there; nothing when it is.
  [[nodiscard]] const std::optional<std::string>& Missing() const { return missing_; }

  [[nodiscard]] QProcessEnvironment Environment() const {
    QProcessEnvironment environment = display_->Environment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    // Qt's bridge talks to at-spi only where a desktop has asked for screen readers: this one has.
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return environment;
  }

  [[nodiscard]] const test::ManagedDisplay& Display() const { return *display_; }

  // The tree a screen reader reads of the application named `application`; nothing when it never came.
  [[nodiscard]] std::optional<std::vector<Node>> TreeOf(const QString& application) const {
    QProcess reader;
    reader.setProcessEnvironment(Environment());
    reader.start(python_, {QString(PEXA_SOURCE_DIR) + "/tests/gui/accessible_tree.py", application});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
      reader.kill();
      reader.waitForFinished(5000);
      ADD_FAILURE() << "the tree could not be read: " << reader.readAllStandardError().toStdString();
      return std::nullopt;
    }
    std::vector<Node> tree;
    std::vector<int> lastAtDepth;
    for (const QString& line :
         QString::fromUtf8(reader.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
      const QStringList fields = line.split('\t');
      if (fields.size() != 4) {
        ADD_FAILURE() << "a line the reader should not print: " << line.toStdString();
        continue;
      }
      Node node;
      node.depth = fields.at(0).toInt();
      node.role = fields.at(1);
      node.name = fields.at(2);
      node.showing = fields.at(3).split(',').contains("showing");
      lastAtDepth.resize(static_cast<std::size_t>(node.depth) + 1);
      node.parent = node.depth > 0 ? lastAtDepth.at(static_cast<std::size_t>(node.depth) - 1) : -1;
      lastAtDepth.at(static_cast<std::size_t>(node.depth)) = static_cast<int>(tree.size());
      tree.push_back(node);
    }
    return tree;
  }

 private:
  static constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

  [[nodiscard]] bool BusAddress() const {
    QProcess ask;
    ask.setProcessEnvironment(Environment());
    ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"});
    return ask.waitForFinished(5000) && ask.exitCode() == 0 && ask.readAllStandardOutput().contains("unix:");
  }

  std::optional<std::string> missing_;
  QString python_;
  std::unique_ptr<test::ManagedDisplay> display_;
  std::unique_ptr<test::Started> bus_;
  QString address_;
  std::unique_ptr<test::Started> launcher_;
};

class ScanWindowOnTheDesktopTest : public ScanWindowAccessibleTest {
 protected:
  ScanWindowOnTheDesktopTest() {
    fs::copy_file(test::kBuildProgramDir / "PexaScanner", program_ / "PexaScanner");
  }

  // A property of the scanner's window as xprop prints it.
  static QString Property(const test::ManagedDisplay& display, const char* property) {
    return display.Output("xprop", {"-name", kWindowCaption, property}).trimmed();
  }

  [[nodiscard]] QString Program() const {
    return QString::fromStdString((program_ / "PexaScanner").string());
  }
};

TEST_F(ScanWindowOnTheDesktopTest, AScreenReaderMeetsEveryControlByNameAndRoleAndNothingHidden) {
  const AccessibleDesktop desktop;
  if (desktop.Missing()) {
    GTEST_SKIP() << *desktop.Missing();
  }
  test::Started scanner(Program(), {}, desktop.Environment());
  const std::optional<std::vector<Node>> read = desktop.TreeOf(kProgramName);
  ASSERT_TRUE(read.has_value()) << scanner.Process().readAllStandardError().toStdString();
  const std::vector<Node>& tree = *read;
  ASSERT_GE(tree.size(), 2U);
  EXPECT_EQ(tree.at(0).role, "application");
  EXPECT_EQ(tree.at(1).role, "frame");
  ExpectEveryControlAndNothingHidden(tree);
}

TEST_F(ScanWindowOnTheDesktopTest, TheTaskbarTellsTheScannerByItsOwnNameAndClass) {
  for (const char* tool : {"Xvfb", "openbox", "xprop"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      GTEST_SKIP() << "needs Xvfb, openbox and xprop (Debian: xvfb, openbox, x11-utils)";
    }
  }
  const test::ManagedDisplay display(QSize(1280, 1024));
  if (!display.Ready()) {
    GTEST_SKIP() << "no X server with openbox could be started";
  }
  test::Started scanner(Program(), {}, display.Environment());
  ASSERT_TRUE(WaitUntil([&] { return display.FrameOf(kWindowCaption).has_value(); }))
      << scanner.Process().readAllStandardError().toStdString();
  EXPECT_EQ(Property(display, "WM_CLASS"), R"(WM_CLASS(STRING) = "PexaScanner", "PexaScanner")");
  EXPECT_EQ(Property(display, "_NET_WM_ICON_NAME"), R"(_NET_WM_ICON_NAME(UTF8_STRING) = "PexaScanner")");
  EXPECT_EQ(Property(display, "_NET_WM_NAME"),
            QString(R"(_NET_WM_NAME(UTF8_STRING) = "%1")").arg(kWindowCaption));
}

}  // namespace
}  // namespace pexa::scanner
