#include "tests/gui/gui_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "scanner/window/skin.h"

namespace pexa::test {
namespace {

// The application of every GUI test: offscreen, with a runtime folder of its own so no desktop session
// (and no other test) shares its single-instance sockets, and a configuration folder of its own.
class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    runtime_ = std::make_unique<TempDir>();
    fs::permissions(runtime_->Path(), fs::perms::owner_all, fs::perm_options::replace);
    // A screen with room for the windows at the largest font a test sets; the tests of small screens
    // give their own free area or start the programs on an X server of that size.
    WriteFile(runtime_->Path() / "screen.json",
              R"({"screens": [{"name": "Large", "x": 0, "y": 0, "width": 2560, "height": 1600,)"
              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    ::setenv("QT_QPA_PLATFORM",
             ("offscreen:configfile=" + (runtime_->Path() / "screen.json").string()).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_->Path().c_str(), 1);
    // The scanner's driver service and device stay in the test's runtime folder, never the machine's.
    ::setenv("PEXA_RUNTIME_DIR", (runtime_->Path() / "pexa").c_str(), 1);
    // No session bus: "Open File Location" must never reach the desktop's file manager from a test.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime_->Path() / "no-bus").string()).c_str(), 1);
    ::setenv("PEXA_WINUSER", "Demo", 1);
    // Qt keeps the file dialog's history in QtProject.conf below the configuration folder: the tests'
    // own, never the user's.
    fs::create_directory(runtime_->Path() / "config");
    ::setenv("XDG_CONFIG_HOME", (runtime_->Path() / "config").c_str(), 1);
    ::unsetenv("PEXA_DOSDEVICES");
    ::unsetenv("WINEPREFIX");
    application_ = std::make_unique<QApplication>(argc_, argv_.data());
    QApplication::setApplicationName("Pexa VazaZaruzir");
    // The font the windows are laid out for, whichever one the machine's fontconfig prefers: the tests'
    // places and sizes are the design's. The font scaling test sets fonts of its own.
    QApplication::setFont(QFont("DejaVu Sans", 9));
    scanner::ApplySkin(*application_);
  }
  void TearDown() override {
    application_.reset();
    runtime_.reset();
  }

 private:
  int argc_ = 1;
  std::string name_ = "gui_tests";
  std::array<char*, 2> argv_{name_.data(), nullptr};
  std::unique_ptr<TempDir> runtime_;
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool TabTo(QWidget& window, const QWidget* control) {
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) {
    return false;
  }
  for (int press = 0; press < 100 && QApplication::focusWidget() != control; ++press) {
    QWidget* before = QApplication::focusWidget();
    QTest::keyClick(before != nullptr ? before : &window, Qt::Key_Tab);
    static_cast<void>(QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }, 2000));
  }
  return QApplication::focusWidget() == control;
}

TabRound PressTabAround(QWidget& window, int limit) {
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) {
    return {};
  }
  if (QApplication::focusWidget() == nullptr) {
    QTest::keyClick(&window, Qt::Key_Tab);
  }
  QWidget* const start = QApplication::focusWidget();
  TabRound round;
  for (int press = 0; press < limit && start != nullptr; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* const now = QApplication::focusWidget();
    if (now == start) {
      round.closed = true;
      break;
    }
    if (round.reached.contains(now)) {
      round.reached.append(now);
      break;  // round and round without the start: caught
    }
    round.reached.append(now);
  }
  round.reached.prepend(start);
  return round;
}

QList<QWidget*> TabStops(const QWidget& window) {
  QList<QWidget*> stops;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    const QString name = control->objectName();
    if (name.isEmpty() || name.startsWith("qt_") || !OnWindowOf(*control, window) || !control->isVisible() ||
        !control->isEnabled() || (control->focusPolicy() & Qt::TabFocus) == 0) {
      continue;
    }
    if (const auto* radio = qobject_cast<QRadioButton*>(control);
        radio != nullptr && radio->autoExclusive() && !radio->isChecked()) {
      continue;
    }
    QWidget* taker = control;
    while (taker->focusProxy() != nullptr) {
      taker = taker->focusProxy();
    }
    if (!stops.contains(taker)) {
      stops.append(taker);
    }
  }
  return stops;
}

std::string Describe(const QWidget* widget) {
  if (widget == nullptr) {
    return "(none)";
  }
  return std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  return QTest::qWaitFor(done, timeoutMs);
}

void Pump(int milliseconds) {
  QTest::qWait(milliseconds);
}

class ModalHandler::Impl {
 public:
  explicit Impl(std::function<void(QWidget*)> handle) : handle_(std::move(handle)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(20);
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || seen_.contains(modal)) {
      return;
    }
    seen_.insert(modal);
    // The next box may be made at the same address once this one is gone; it must be handled too.
    QObject::connect(modal, &QObject::destroyed, &timer_, [this, modal] { seen_.remove(modal); });
    handle_(modal);
  }

  std::function<void(QWidget*)> handle_;
  QTimer timer_;
  QSet<QWidget*> seen_;
};

ModalHandler::ModalHandler(std::function<void(QWidget*)> handle)
    : impl_(std::make_unique<Impl>(std::move(handle))) {}
ModalHandler::~ModalHandler() = default;

MessageBoxes::MessageBoxes()
    : handler_([texts = texts_](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          texts->append(box->text());
          QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
      }) {}

ProgramFixture::ProgramFixture() {
  fs::create_directories(program_);
  fs::copy_file(kBuildProgramDir / "vendor.ini", program_ / "vendor.ini");
  MakeFolders(drive_, {"Windows/System32/drivers", "Users/Demo/AppData/Roaming", "Program Files/Tools"});
  MakeDosDevices(program_ / "dosdevices", {{'c', drive_}});
  WriteFile(program_ / "path1.ls", "");
}

fs::path ProgramFixture::Put(const std::string& relative, std::string_view content) {
  WriteFile(drive_ / relative, content);
  return drive_ / relative;
}

void ProgramFixture::Source(const std::string& name, std::string_view content) {
  WriteFile(source_ / name, content);
}

void ProgramFixture::BuildDatabase() {
  fs::create_directories(source_);
  const auto built = RunCommand(ShellQuote((kBuildProgramDir / "pexa-sigtool").string()) + " --program-dir " +
                                ShellQuote(program_.string()) + " build " + ShellQuote(source_.string()) +
                                " " + ShellQuote(program_.string()) + " 2>&1");
  ASSERT_EQ(built.status, 0) << built.output;
}

void ProgramFixture::PutBulk(const std::string& folder, int count) {
  fs::create_directories(drive_ / folder);
  for (int i = 0; i < count; ++i) {
    WriteFile(drive_ / folder / ("file" + std::to_string(i) + ".txt"), "plain text, not an executable");
  }
}

}  // namespace pexa::test
