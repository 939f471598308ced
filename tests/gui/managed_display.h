#pragma once
// Real X displays for tests of the real programs: Xvfb with openbox managing its windows, and the
// programs started on them, asked to end (then killed) when the test ends.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace pexa::test {

// A program the test started, asked to end (then killed) when the test ends.
class Started {
 public:
  Started(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started();
  QProcess& Process() { return process_; }

 private:
  QProcess process_;
};

// An X server of one screen size with openbox managing its windows.
class ManagedDisplay {
 public:
  explicit ManagedDisplay(QSize screen);

  [[nodiscard]] bool Ready() const { return ready_; }
  // What a program on the display runs with: the display, Qt's X platform, and a cache folder of the
  // test's own for openbox.
  [[nodiscard]] QProcessEnvironment Environment() const;

  // The frame of the mapped window of this title, as the window manager placed it: the client's place
  // grown by the frame's extents.
  [[nodiscard]] std::optional<QRect> FrameOf(const QString& title) const;

  // What an X tool prints on the display.
  [[nodiscard]] QString Output(const QString& program, const QStringList& arguments) const;

 private:
  Started server_;
  QTemporaryDir cache_;
  QString name_;
  std::unique_ptr<Started> manager_;
  bool ready_ = false;
};

}  // namespace pexa::test
