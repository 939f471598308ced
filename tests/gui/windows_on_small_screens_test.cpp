// The real PexaVazaZaruzir on small screens under a real window manager (Xvfb and openbox): at the
// application fonts users pick, the window opens with its whole frame, title bar and borders, on the
// screen. Skipped where Xvfb, openbox or the X tools are missing.

#include <QDir>
#include <QRect>
#include <QStandardPaths>
#include <optional>

#include "tests/gui/console_fixture.h"
#include "tests/gui/managed_display.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;
using test::ManagedDisplay;
using test::Started;
using test::WaitUntil;

class WindowsOnSmallScreensTest : public ConsoleFixture {
 protected:
  WindowsOnSmallScreensTest() {
    fs::copy_file(test::kBuildProgramDir / "PexaVazaZaruzir", program_ / "PexaVazaZaruzir");
  }

  // The desktop's font as a user sets it: through the Qt settings tool's configuration.
  [[nodiscard]] QProcessEnvironment WithFont(QProcessEnvironment environment, int points) const {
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
    int points{};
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
