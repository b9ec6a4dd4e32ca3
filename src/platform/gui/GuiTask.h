#pragma once

#include "platform/BackgroundTask.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

// The bridge from a background task back to the window: the job calls
// `post(fn)` from its thread, and `fn` runs later on the GUI thread, unless
// the receiving widget is gone or the task was cancelled (or destroyed) by
// then. A cancelled task therefore never touches the window again, whatever
// its thread still had on the way.
//
//   StartGuiTask(tasks, this, [=](BackgroundTask &task, const GuiPost &post) {
//       const std::string page = FetchSomething(task.cancelFlag());
//       post([=] { label->setText(FromGbk(page)); });
//   });
class GuiPost {
public:
    GuiPost(QPointer<QObject> receiver, std::shared_ptr<const std::atomic<bool>> cancelled)
        : m_receiver(std::move(receiver)), m_cancelled(std::move(cancelled))
    {
    }

    // Any thread.
    void operator()(std::function<void()> apply) const
    {
        // Queued on the application object, which outlives every window;
        // the receiver is looked at only on the GUI thread, where it can be
        // destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver = m_receiver, cancelled = m_cancelled, apply = std::move(apply)] {
                if (receiver.isNull() || cancelled->load())
                    return;
                apply();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_receiver;
    std::shared_ptr<const std::atomic<bool>> m_cancelled;
};

// Starts `job` in `group`; the job gets its task and a GuiPost aimed at
// `receiver`. Call on the GUI thread.
inline std::shared_ptr<BackgroundTask> StartGuiTask(TaskGroup &group, QObject *receiver,
                                                    std::function<void(BackgroundTask &, const GuiPost &)> job)
{
    QPointer<QObject> guard(receiver); // made here, on the receiver's thread
    return group.Start([guard, job = std::move(job)](BackgroundTask &task) {
        job(task, GuiPost(guard, task.sharedCancelFlag()));
    });
}
