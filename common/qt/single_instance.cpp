#include "common/qt/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QWidget>

#include "platform/peer_credentials.h"

namespace pexa::qt {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "pexa.instance", QtWarningMsg)

constexpr QByteArrayView kRestoreRequest = "restore\n";
constexpr QByteArrayView kDoneReply = "ok\n";
constexpr int kConnectTimeoutMs = 1000;
// The running copy answers from its event loop; a busy copy still counts as running.
constexpr int kReplyTimeoutMs = 3000;
constexpr int kLockTimeoutMs = 5000;

QString ServerPathFor(const QString& sectionName) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
    return QDir(runtime).filePath(sectionName);
  }
  // The temporary folder is shared by all users: the user id keeps their sockets apart.
  return QDir(QDir::tempPath()).filePath(sectionName + '-' + QString::number(platform::CurrentUserId()));
}

bool SameUser(const QLocalSocket& socket) {
  return platform::PeerUserId(static_cast<int>(socket.socketDescriptor())) == platform::CurrentUserId();
}

// Asks the copy listening at `serverPath` to restore its window; whether one of this user's listens.
bool AskToRestore(const QString& serverPath) {
  QLocalSocket socket;
  socket.connectToServer(serverPath);
  if (!socket.waitForConnected(kConnectTimeoutMs)) {
    return false;  // nobody listens: no copy runs, or the last one ended without removing its socket
  }
  if (!SameUser(socket)) {
    return false;  // not a copy of ours: never end on another user's word
  }
  socket.write(kRestoreRequest.data(), kRestoreRequest.size());
  socket.waitForBytesWritten(kConnectTimeoutMs);
  socket.waitForReadyRead(kReplyTimeoutMs);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(const QString& sectionName, QObject* parent)
    : QObject(parent), serverPath_(ServerPathFor(sectionName)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::CheckPreviousInstance() {
  // The lock makes the test and the registration one step, so two starts in the same instant cannot
  // both become the first copy; it is held only for that step.
  QLockFile lock(serverPath_ + ".lock");
  if (!lock.tryLock(kLockTimeoutMs)) {
    return false;
  }
  if (AskRunningInstance()) {
    return true;
  }
  Listen();
  return false;
}

bool SingleInstance::AskRunningInstance() const {
  return AskToRestore(serverPath_);
}

void SingleInstance::Listen() {
  // A socket left by a copy that ended abnormally would make listen() fail; no copy answered on it.
  QLocalServer::removeServer(serverPath_);
  auto server = std::make_unique<QLocalServer>();
  if (!server->listen(serverPath_)) {
    qCWarning(lcInstance) << "single-instance guard off:" << server->errorString();
    return;
  }
  connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
  server_ = std::move(server);
}

void SingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!SameUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnRequest(socket); });
    if (socket->bytesAvailable() > 0) {
      OnRequest(socket);
    }
  }
}

void SingleInstance::OnRequest(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    return;
  }
  if (socket->readLine() == kRestoreRequest) {
    qCDebug(lcInstance) << "restore requested by a later start";
    emit RestoreRequested();
    socket->write(kDoneReply.data(), kDoneReply.size());
  }
  socket->disconnectFromServer();
}

bool AskRunningCopyToShow(const QString& sectionName) {
  return AskToRestore(ServerPathFor(sectionName));
}

void RestoreAndRaise(QWidget* window) {
  window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
  QWidget* dialog = QApplication::activeModalWidget();
  if (dialog != nullptr && dialog != window && dialog->isVisible() && dialog->isEnabled()) {
    dialog->raise();
    dialog->activateWindow();
  }
}

}  // namespace pexa::qt
