// The real PexaVazaZaruzir as a process: one copy per user, and the end at SIGTERM. The tray cases run
// on a virtual display of their own with a tray host (Xvfb and trayer) and are skipped where those
// cannot be started.

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <optional>

#include "common/qt/single_instance.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

constexpr const char* kConsoleSection = "pexaantispyware110";

// A process that ends with the test, killed if it is still running.
struct Child {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&&) = default;
  Child& operator=(Child&&) = default;
  ~Child() {
    // Asked to end first: an X server killed outright leaves its socket and lock behind, and the
    // display number is then taken for good.
    if (process && process->state() != QProcess::NotRunning) {
      process->terminate();
      if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
      }
    }
  }
  [[nodiscard]] bool Ended() const {
    return WaitUntil([this] { return process->state() == QProcess::NotRunning; }, 15000);
  }
};

Child StartChild(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment) {
  Child child;
  child.process->setProcessEnvironment(environment);
  child.process->start(program, arguments);
  EXPECT_TRUE(child.process->waitForStarted(5000)) << program.toStdString();
  return child;
}

class ConsoleProcessTest : public ConsoleFixture {
 protected:
  ConsoleProcessTest() {
    fs::copy_file(test::kBuildProgramDir / "PexaVazaZaruzir", program_ / "PexaVazaZaruzir");
    environment_.insert("QT_LOGGING_RULES", "pexa.instance.debug=true");
  }

  Child Start(const QStringList& arguments) {
    return StartChild(QString::fromStdString((program_ / "PexaVazaZaruzir").string()), arguments,
                      environment_);
  }
  // The first copy listens once its window exists.
  static bool Listening() {
    return WaitUntil([] { return QFileInfo::exists(Socket()); });
  }
  static QString Socket() { return qt::SingleInstance(kConsoleSection).ServerPath(); }

  QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
};

TEST_F(ConsoleProcessTest, ASecondStartRaisesTheFirstAndEndsAndSigtermEndsTheFirst) {
  Child first = Start({});
  ASSERT_TRUE(Listening());
  Child second = Start({"/EN"});
  ASSERT_TRUE(second.Ended());
  EXPECT_EQ(second.process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.process->exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return first.process->readAllStandardError().contains("restore requested"); }));
  EXPECT_EQ(first.process->state(), QProcess::Running);

  first.process->terminate();  // SIGTERM
  ASSERT_TRUE(first.Ended());
  EXPECT_EQ(first.process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.process->exitCode(), 0);
}

// A virtual display with trayer holding the system tray. The X server picks a free display number itself:
// it passes over servers that run and clears what a dead one left behind.
class TrayDisplay {
  struct Made {};

 public:
  static std::unique_ptr<TrayDisplay> Start() {
    auto display = std::make_unique<TrayDisplay>(Made{});
    return display->Ready() ? std::move(display) : nullptr;
  }

  explicit TrayDisplay(Made /*only through Start*/) {
    // One tray display at a time: test cases run as processes side by side, and a second tray host
    // started meanwhile misses its start-up time.
    hostLock_.lock();
    server_ = StartChild("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                         QProcessEnvironment::systemEnvironment());
  }

  [[nodiscard]] QString Name() const { return ":" + QString::number(number_); }

  // Whether a top-level window of this title is mapped on the display.
  [[nodiscard]] bool WindowViewable(const QString& title) const {
    QProcess info;
    info.setProcessEnvironment(Environment());
    info.start("xwininfo", {"-name", title});
    info.waitForFinished(5000);
    return info.readAllStandardOutput().contains("IsViewable");
  }

  // The class of the top-level window of this title, as xprop prints it.
  [[nodiscard]] QString WindowClass(const QString& title) const {
    return Output("xprop", {"-name", title, "WM_CLASS"}).trimmed();
  }

  // Whether the tray host holds an icon of the console (its window carries the program's class).
  [[nodiscard]] bool IconDocked() const {
    QProcess info;
    info.setProcessEnvironment(Environment());
    info.start("xwininfo", {"-name", "panel", "-tree"});
    info.waitForFinished(5000);
    return info.readAllStandardOutput().contains("\"PexaVazaZaruzir\"");
  }

  // Where on the screen the console's icon sits in the tray host: its centre, from the panel's tree.
  [[nodiscard]] std::optional<QPoint> IconCentre() const {
    return CentreOf(Output("xwininfo", {"-name", "panel", "-tree"}), "\"PexaVazaZaruzir\"");
  }

  // The console's pop-up menu while it is open: a window of the program, taller than any icon, other
  // than the main window.
  [[nodiscard]] std::optional<QRect> OpenMenu() const {
    for (const QString& line : Output("xwininfo", {"-root", "-tree"}).split('\n')) {
      static const QRegularExpression window(
          R"re(^\s*(0x[0-9a-f]+) "([^"]*)": \("PexaVazaZaruzir".*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
      const auto match = window.match(line);
      if (!match.hasMatch() || match.captured(2) == kWindowCaption || match.captured(4).toInt() < 60 ||
          !Output("xwininfo", {"-id", match.captured(1)}).contains("IsViewable")) {
        continue;
      }
      return QRect(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(3).toInt(),
                   match.captured(4).toInt());
    }
    return std::nullopt;
  }

  // Runs xdotool on the display (the pointer and keys as a person uses them).
  void Xdotool(const QStringList& arguments) const {
    [[maybe_unused]] const QString said = Output("xdotool", arguments);
  }

  [[nodiscard]] QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", Name());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
  }

 private:
  [[nodiscard]] QString Output(const QString& program, const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(program, arguments);
    tool.waitForFinished(5000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
  }

  // The centre of the first window in xwininfo's tree whose line holds `marker`, by its absolute place.
  static std::optional<QPoint> CentreOf(const QString& tree, const QString& marker) {
    static const QRegularExpression geometry(R"((\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    for (const QString& line : tree.split('\n')) {
      const auto match = geometry.match(line);
      if (line.contains(marker) && match.hasMatch()) {
        return QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                      match.captured(4).toInt() + match.captured(2).toInt() / 2);
      }
    }
    return std::nullopt;
  }

  bool Ready() {
    // The server writes its display number once it takes connections.
    if (!WaitUntil(
            [this] {
              return server_.process->canReadLine() || server_.process->state() == QProcess::NotRunning;
            },
            10000) ||
        !server_.process->canReadLine()) {
      return false;
    }
    bool number = false;
    number_ = QString::fromLatin1(server_.process->readLine()).trimmed().toInt(&number);
    if (!number) {
      return false;
    }
    tray_ = StartChild("trayer", {}, Environment());
    // trayer's panel is mapped once it has taken the tray.
    return WaitUntil([this] { return WindowViewable("panel"); }, 10000);
  }

  QLockFile hostLock_{QDir::tempPath() + "/pexa-test-tray-display.lock"};  // let go after both children
  int number_ = -1;
  Child server_;
  Child tray_;
};

TEST_F(ConsoleProcessTest, InTheTrayTheConsoleStartsHiddenEndsAtSigtermAndComesBackForASecondStart) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
      QStandardPaths::findExecutable("trayer").isEmpty() ||
      QStandardPaths::findExecutable("xwininfo").isEmpty()) {
    GTEST_SKIP() << "needs Xvfb, trayer and xwininfo";
  }
  const auto display = TrayDisplay::Start();
  if (!display) {
    GTEST_SKIP() << "no virtual display with a tray host could be started";
  }
  environment_ = display->Environment();
  environment_.insert("QT_LOGGING_RULES", "pexa.instance.debug=true");

  {
    Child hidden = Start({"/EN"});
    ASSERT_TRUE(WaitUntil([&] { return display->IconDocked(); })) << "the icon is in the tray";
    EXPECT_FALSE(display->WindowViewable(kWindowCaption)) << "the window stays hidden";
    hidden.process->terminate();
    ASSERT_TRUE(hidden.Ended()) << "no question holds up the session's end";
    EXPECT_EQ(hidden.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(hidden.process->exitCode(), 0);
  }

  Child hidden = Start({"x"});
  ASSERT_TRUE(WaitUntil([&] { return display->IconDocked(); }));
  ASSERT_FALSE(display->WindowViewable(kWindowCaption));
  Child second = Start({});
  ASSERT_TRUE(second.Ended());
  EXPECT_EQ(second.process->exitCode(), 0);
  EXPECT_TRUE(WaitUntil([&] { return display->WindowViewable(kWindowCaption); }))
      << "a second start shows the console hidden in the tray";
  // Its own class, which its desktop entry names and taskbars group it by, apart from the scanner.
  if (!QStandardPaths::findExecutable("xprop").isEmpty()) {
    EXPECT_EQ(display->WindowClass(kWindowCaption),
              "WM_CLASS(STRING) = \"PexaVazaZaruzir\", \"PexaVazaZaruzir\"");
  }
}

// The tray menu under an XEmbed tray host answers the mouse: it opens on the icon's right button, the
// pointer picks an item by hovering (Return then takes it) and a click takes an item.
TEST_F(ConsoleProcessTest, TheTrayMenuAnswersThePointer) {
  for (const char* tool : {"Xvfb", "trayer", "xwininfo", "xdotool"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      GTEST_SKIP() << "needs Xvfb, trayer, xwininfo and xdotool";
    }
  }
  const auto display = TrayDisplay::Start();
  if (!display) {
    GTEST_SKIP() << "no virtual display with a tray host could be started";
  }
  environment_ = display->Environment();
  // The first item, "Open Pexa VazaZaruzir", is taken by hovering and Return, then by a click.
  for (const bool click : {false, true}) {
    Child hidden = Start({"/EN"});
    ASSERT_TRUE(WaitUntil([&] { return display->IconCentre().has_value(); })) << "the icon is in the tray";
    ASSERT_FALSE(display->WindowViewable(kWindowCaption));
    const QPoint icon = *display->IconCentre();
    display->Xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"});
    std::optional<QRect> menu;
    ASSERT_TRUE(WaitUntil([&] { return (menu = display->OpenMenu()).has_value(); })) << "the menu opens";
    // The first item lies a little below the menu's top edge; the pointer comes to it in two steps, as
    // a hand moves it.
    const QPoint item(menu->center().x(), menu->top() + 12);
    display->Xdotool({"mousemove", QString::number(item.x()), QString::number(item.y() + 2)});
    display->Xdotool({"mousemove", QString::number(item.x()), QString::number(item.y())});
    if (click) {
      display->Xdotool({"click", "1"});
    } else {
      QThread::msleep(300);
      display->Xdotool({"key", "Return"});
    }
    EXPECT_TRUE(WaitUntil([&] { return display->WindowViewable(kWindowCaption); }))
        << (click ? "a click" : "hovering and Return") << " on the first item opens the console";
    hidden.process->terminate();
    ASSERT_TRUE(hidden.Ended());
  }
}

}  // namespace
}  // namespace pexa::console
