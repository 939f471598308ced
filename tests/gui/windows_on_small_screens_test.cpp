// The real PexaVazaZaruzir on small screens under a real window manager (Xvfb and openbox): at the
// application fonts users pick, the window opens with its whole frame, title bar and borders, on the
// screen. Skipped where Xvfb, openbox or the X tools are missing.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <optional>

#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// A program the test started, asked to end (then killed) when the test ends.
class Started {
 public:
  Started(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.start(program, arguments);
    process_.waitForStarted(5000);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
  }
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
};

// An X server of one screen size with openbox managing its windows.
class ManagedDisplay {
 public:
  explicit ManagedDisplay(QSize screen)
      : server_("Xvfb",
                {"-displayfd", "1", "-screen", "0",
                 QString("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp"},
                QProcessEnvironment::systemEnvironment()) {
    QProcess& server = server_.Process();
    if (!WaitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 10000) ||
        !server.canReadLine()) {
      return;
    }
    name_ = ":" + QString::fromLatin1(server.readLine()).trimmed();
    manager_ = std::make_unique<Started>("openbox", QStringList{}, Environment());
    // openbox has taken the screen once it names itself on the root window.
    ready_ = WaitUntil(
        [this] {
          return Output("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        },
        10000);
  }

  [[nodiscard]] bool Ready() const { return ready_; }

  [[nodiscard]] QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name_);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // openbox keeps its log and sessions in the cache folder: the test's own, never the user's.
    environment.insert("XDG_CACHE_HOME", cache_.path());
    return environment;
  }

  // The frame of the mapped window of this title, as the window manager placed it: the client's place
  // grown by the frame's extents.
  [[nodiscard]] std::optional<QRect> FrameOf(const QString& title) const {
    const QString info = Output("xwininfo", {"-name", title});
    if (!info.contains("IsViewable")) {
      return std::nullopt;
    }
    const auto value = [&info](const char* field) {
      const QRegularExpression pattern(QString(field) + R"(:\s+(-?\d+))");
      return pattern.match(info).captured(1).toInt();
    };
    const QRect client(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                       value("Height"));
    static const QRegularExpression extents(R"(= (\d+), (\d+), (\d+), (\d+))");
    const auto frame = extents.match(Output("xprop", {"-name", title, "_NET_FRAME_EXTENTS"}));
    if (!frame.hasMatch()) {
      return std::nullopt;  // not yet framed
    }
    return client.adjusted(-frame.captured(1).toInt(), -frame.captured(3).toInt(), frame.captured(2).toInt(),
                           frame.captured(4).toInt());
  }

 private:
  [[nodiscard]] QString Output(const QString& program, const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(program, arguments);
    tool.waitForFinished(5000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
  }

  Started server_;
  QTemporaryDir cache_;
  QString name_;
  std::unique_ptr<Started> manager_;
  bool ready_ = false;
};

class WindowsOnSmallScreensTest : public ConsoleFixture {
 protected:
  WindowsOnSmallScreensTest() {
    fs::copy_file(test::kBuildProgramDir / "PexaVazaZaruzir", program_ / "PexaVazaZaruzir");
  }

  // The desktop's font as a user sets it: through the Qt settings tool's configuration.
  QProcessEnvironment WithFont(QProcessEnvironment environment, int points) const {
    const fs::path config = dir_ / ("config" + std::to_string(points));
    test::WriteFile(config / "qt6ct/qt6ct.conf",
                    "[Appearance]\nstyle=Fusion\n[Fonts]\ngeneral=\"DejaVu Sans," + std::to_string(points) +
                        ",-1,5,50,0,0,0,0,0\"\nfixed=\"DejaVu Sans Mono," + std::to_string(points) +
                        ",-1,5,50,0,0,0,0,0\"\n");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
    environment.insert("QT_QPA_PLATFORMTHEME", "qt6ct");
    return environment;
  }
};

TEST_F(WindowsOnSmallScreensTest, TheConsoleOpensWithItsWholeFrameOnTheScreen) {
  for (const char* tool : {"Xvfb", "openbox", "xwininfo", "xprop"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      GTEST_SKIP() << "needs Xvfb, openbox, xwininfo and xprop (Debian: xvfb, openbox, x11-utils)";
    }
  }
  const struct {
    QSize screen;
    int points;
  } cases[] = {{{1366, 768}, 12}, {{1366, 768}, 14}, {{1024, 600}, 9}, {{1024, 600}, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(
        QString("%1x%2 at %3 pt").arg(c.screen.width()).arg(c.screen.height()).arg(c.points).toStdString());
    const ManagedDisplay display(c.screen);
    if (!display.Ready()) {
      GTEST_SKIP() << "no X server with openbox could be started";
    }
    Started console(QString::fromStdString((program_ / "PexaVazaZaruzir").string()), {},
                    WithFont(display.Environment(), c.points));
    std::optional<QRect> frame;
    ASSERT_TRUE(WaitUntil([&] { return (frame = display.FrameOf(kWindowCaption)).has_value(); }))
        << console.Process().readAllStandardError().toStdString();
    EXPECT_TRUE(QRect(QPoint(0, 0), c.screen).contains(*frame))
        << "frame " << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
  }
}

}  // namespace
}  // namespace pexa::console
