#include "common/qt/nested_transfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "common/net/transfer.h"

namespace pexa::qt {
namespace {

std::atomic<bool> quitting{false};

// The loops now running, innermost last; BeginQuitting ends them all.
QList<QPointer<QEventLoop>>& RunningLoops() {
  static QList<QPointer<QEventLoop>> loops;
  return loops;
}

}  // namespace

void BeginQuitting() {
  quitting = true;
  for (const QPointer<QEventLoop>& loop : RunningLoops()) {
    if (!loop.isNull()) {
      loop->quit();
    }
  }
}

void ResetQuitting() {
  quitting = false;
}

bool Quitting() {
  return quitting;
}

void RunNested(net::Transfer& transfer) {
  if (quitting) {
    transfer.Abort();
  }
  QEventLoop loop;
  bool ended = false;
  // The worker only queues a call to the loop's thread; the loop object outlives the worker (joined
  // below), so no call can reach it after it is gone.
  transfer.Start([&loop, &transfer, &ended] {
    QMetaObject::invokeMethod(
        &loop,
        [&loop, &transfer, &ended] {
          if (!ended && transfer.DeliverPending()) {
            ended = true;
            loop.quit();
          }
        },
        Qt::QueuedConnection);
  });
  RunningLoops().append(&loop);
  // A quit of the whole application ends this loop too; so does BeginQuitting.
  const auto connection = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                           &loop, &QEventLoop::quit);
  if (!ended && !quitting) {
    loop.exec();
  }
  QObject::disconnect(connection);
  RunningLoops().removeAll(&loop);
  if (!ended) {
    transfer.Abort();
  }
  transfer.Join();
  // Whatever the worker queued last (the final byte count) still reaches the caller.
  transfer.DeliverPending();
}

}  // namespace pexa::qt
