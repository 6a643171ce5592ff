// Blocking work off the user-interface thread, with its result handed back
// to that thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Runs `work` on a thread of Qt's global pool and then calls `callback` with
// its result on the thread of `context` (for a window, the user-interface
// thread). When `context` is destroyed first, the work still ends but the
// callback is dropped. The work must not touch widgets.
template <class Work, class Callback>
void run_then_callback(QObject* context, Work work, Callback callback)
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, callback = std::move(callback)]() mutable {
                         callback(watcher->result());
                         watcher->deleteLater();
                     });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}
