/*
 * Starts Xvfb on a display number of its own choosing, then openbox on that display, and reads
 * window geometry back through command-line X tools. The steps depend on each other: the server's
 * first output line gives the display name, which each later program gets through its environment.
 * Members are destroyed in reverse order, so openbox is asked to end before the server it draws
 * on.
 */
#include "tests/gui/managed_display.h"

#include <QRegularExpression>

#include "tests/gui/gui_fixture.h"

namespace pexa::test {

Started::Started(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& environment) {
  process_.setProcessEnvironment(environment);
  process_.start(program, arguments);
  process_.waitForStarted(5000);
}

Started::~Started() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
}

ManagedDisplay::ManagedDisplay(QSize screen)
    : server_("Xvfb",
              {"-displayfd", "1", "-screen", "0",
               QString("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp"},
              QProcessEnvironment::systemEnvironment()) {
  QProcess& server = server_.Process();
  // The wait also ends when the server exits, so a failed start costs no full timeout. On return
  // here the name stays empty, no window manager exists and Ready() is false.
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

QProcessEnvironment ManagedDisplay::Environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", name_);
  environment.insert("QT_QPA_PLATFORM", "xcb");
  // openbox keeps its log and sessions in the cache folder: the test's own, never the user's.
  environment.insert("XDG_CACHE_HOME", cache_.path());
  return environment;
}

std::optional<QRect> ManagedDisplay::FrameOf(const QString& title) const {
  const QString info = Output("xwininfo", {"-name", title});
  if (!info.contains("IsViewable")) {
    return std::nullopt;
  }
  // A field that is not found gives an empty capture, which toInt() turns into 0.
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
  // The property lists left, right, top, bottom, while adjusted() takes left, top, right, bottom,
  // hence captures 1, 3, 2, 4. A 200x100 client at (100, 50) with extents 1, 1, 20, 5 gives a
  // 202x125 frame at (99, 30).
  return client.adjusted(-frame.captured(1).toInt(), -frame.captured(3).toInt(), frame.captured(2).toInt(),
                         frame.captured(4).toInt());
}

QString ManagedDisplay::Output(const QString& program, const QStringList& arguments) const {
  QProcess tool;
  tool.setProcessEnvironment(Environment());
  tool.start(program, arguments);
  tool.waitForFinished(5000);
  return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

}  // namespace pexa::test
