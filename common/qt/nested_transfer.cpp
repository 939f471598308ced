#include "common/qt/nested_transfer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "common/background_work.h"

namespace pexa::qt {
namespace {

// The program's one end. NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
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

void RunNested(common::BackgroundWork& work) {
  if (quitting) {
    work.Abort();
  }
  QEventLoop loop;
  bool ended = false;
  // The worker only queues a call to the loop's thread; the loop object outlives the worker (joined
  // below), so no call can reach it after it is gone.
  work.Start([&loop, &work, &ended] {
    QMetaObject::invokeMethod(
        &loop,
        [&loop, &work, &ended] {
          if (!ended && work.DeliverPending()) {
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
    work.Abort();
  }
  work.Join();
  // Whatever the worker queued last (a final byte count, say) still reaches the caller.
  work.DeliverPending();
}

}  // namespace pexa::qt
