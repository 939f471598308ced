#pragma once
// The GUI tests' world: a real QApplication on the offscreen platform with a private runtime folder, and a
// program directory with a database set built by pexa-sigtool over a small Windows drive.

#include <gtest/gtest.h>

#include <QApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace pexa::test {

namespace fs = std::filesystem;

inline const fs::path kBuildProgramDir = PEXA_PROGRAM_DIR;

// Processes events until `done` holds or the time is up; whether it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// Processes events for a while.
void Pump(int milliseconds);

// While it lives, every modal box or dialog that opens is handed to `handle` once (on the GUI thread), so
// code that waits for the user can be driven.
class ModalHandler {
 public:
  explicit ModalHandler(std::function<void(QWidget*)> handle);
  ModalHandler(const ModalHandler&) = delete;
  ModalHandler& operator=(const ModalHandler&) = delete;
  ~ModalHandler();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Closes every message box that opens and keeps its texts.
class MessageBoxes {
 public:
  MessageBoxes();
  [[nodiscard]] const QStringList& Texts() const { return *texts_; }

 private:
  std::shared_ptr<QStringList> texts_ = std::make_shared<QStringList>();
  ModalHandler handler_;
};

// Whether `object` lies on `within`'s own window, not on a dialog that `within` owns (the folder picker
// names its buttons as the window's pages name theirs).
inline bool OnWindowOf(const QObject& object, const QObject& within) {
  for (const QObject* up = object.parent(); up != nullptr && up != &within; up = up->parent()) {
    if (up->isWidgetType() && static_cast<const QWidget*>(up)->isWindow()) {
      return false;
    }
  }
  return true;
}

// The one control named `name` on `within` (a window, a page): the pages keep their controls to
// themselves and tests find them by the names they carry. Throws when there is none or more than one,
// which fails the test.
template <typename Control>
Control* Find(const QObject& within, const char* name) {
  QList<Control*> found;
  for (Control* control : within.findChildren<Control*>(name)) {
    if (OnWindowOf(*control, within)) {
      found.append(control);
    }
  }
  if (found.size() != 1) {
    throw std::logic_error(std::to_string(found.size()) + " controls named " + name + " on " +
                           within.objectName().toStdString());
  }
  return found.constFirst();
}

// Where Tab leads on a window: the controls it focuses, in order, from the window's focus until the
// focus is back there. `closed` is false when the round never came back (a control kept the focus, or Tab
// went round a part of the window only); `reached` then ends where it got stuck.
struct TabRound {
  QList<QWidget*> reached;
  bool closed = false;
};
TabRound PressTabAround(QWidget& window, int limit = 200);

// Presses Tab until `control` has the focus; whether it got there within a round of the window. A web
// panel's page moves the focus in its own process and hands it back later, as it would to a person
// pressing the key: each press waits for that before the next.
bool TabTo(QWidget& window, const QWidget* control);

// The controls of ours on `window` that Tab must reach: shown, enabled and taking Tab focus (as the
// widget that takes it for them: a page control's bar), of each group of radio buttons the checked one
// (the arrow keys choose among them).
QList<QWidget*> TabStops(const QWidget& window);

// The name of a control and of its class, for a failing test's message.
std::string Describe(const QWidget* widget);

class ProgramFixture : public testing::Test {
 protected:
  ProgramFixture();

  fs::path Put(const std::string& relative, std::string_view content);
  void Source(const std::string& name, std::string_view content);
  // Builds the database set of the sources into the program directory.
  void BuildDatabase();
  // Many small files in one folder of the drive, for scans that last a while.
  void PutBulk(const std::string& folder, int count);

  TempDir dir_;
  fs::path program_ = dir_ / "program";
  fs::path drive_ = dir_ / "drive_c";
  fs::path source_ = dir_ / "source";
};

}  // namespace pexa::test
