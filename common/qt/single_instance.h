#pragma once
// At most one running copy of a desktop program per user. The first copy listens on a local socket
// named after the program's section name; a later start finds it there, asks it to come to the front
// and ends before it creates any window of its own.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace pexa::qt {

// The section names of the programs that run once per user.
inline constexpr const char* kConsoleSection = "pexaantispyware110";
inline constexpr const char* kScannerSection = "pexascaner110";

// MultInst: keeps one running copy of a program per user and hands later starts over to it.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `sectionName` tells the programs apart: each has its own, so one copy of each can run at once.
  explicit SingleInstance(const QString& sectionName, QObject* parent = nullptr);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance() override;

  // True when another copy of the program runs for this user: it has been asked to restore and raise its
  // window, and this start should end with exit code 0. False when this is the first copy, which from now
  // on hears later starts; also false when the guard cannot be set up, so that the program still runs.
  bool CheckPreviousInstance();

  // Where the socket lives: $XDG_RUNTIME_DIR/<section>, else <temp>/<section>-<uid>.
  [[nodiscard]] QString ServerPath() const { return serverPath_; }

 signals:
  // A later start asked this copy to show itself; emitted on the GUI thread.
  void RestoreRequested();

 private:
  [[nodiscard]] bool AskRunningInstance() const;
  void Listen();
  void OnNewConnection();
  void OnRequest(QLocalSocket* socket);

  QString serverPath_;
  std::unique_ptr<QLocalServer> server_;
};

// Asks the running copy of the program of `sectionName` (one of this user's) to come to the front;
// whether one runs and took the request. Starts nothing and never becomes that program's guard.
bool AskRunningCopyToShow(const QString& sectionName);

// Brings a program's main window back from the taskbar and to the front, and then its active modal
// dialog (a folder picker, a message box), so the user sees where the program waits for an answer.
void RestoreAndRaise(QWidget* window);

}  // namespace pexa::qt
