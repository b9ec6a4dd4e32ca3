#pragma once

#include "platform/CancelFlag.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Work that runs on a thread of its own, so that whoever started it (the
// window's event loop) goes on at once. The job gets its task and asks it
// whether to go on; it reports through whatever callbacks it was built with
// (the window moves them onto its own thread, the command line prints them).
//
//   auto task = tasks.Start([fetcher, address](BackgroundTask &task) {
//       fetcher->SetCancelFlag(task.cancelFlag());
//       const std::string page = fetcher->FetchChapterPage(address);
//       task.RunUnlessCancelled([&] { WriteFile(page); });
//   });
//   task->Cancel(); // from any thread
//
// Cancel sets the flag that fetches given cancelFlag() honour, and it waits
// for a step running under RunUnlessCancelled to end: once Cancel has
// returned, no such step begins, so a stopped download writes nothing more.
class BackgroundTask {
public:
    using Job = std::function<void(BackgroundTask &task)>;

    // Starts `job` on a new thread at once.
    explicit BackgroundTask(Job job);
    // Cancels and waits for the job to end.
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask &) = delete;
    BackgroundTask &operator=(const BackgroundTask &) = delete;

    void Cancel();
    bool Cancelled() const { return m_shared->cancelled.load(); }
    // The flag that the fetches take (NovelFetcher::SetCancelFlag); it lives
    // as long as the task.
    CancelFlag cancelFlag() const { return &m_shared->cancelled; }
    // The same flag, for whoever must still read it after the task object is
    // gone (a destroyed task counts as cancelled).
    std::shared_ptr<const std::atomic<bool>> sharedCancelFlag() const
    {
        return {m_shared, &m_shared->cancelled};
    }

    // True once the job has returned (or thrown: a job's exception ends the
    // job, never the program).
    bool Finished() const { return m_shared->finished.load(); }
    // Waits for the job to end; at once when called from the job itself.
    void Wait();

    // Runs `step` unless the task is cancelled, holding off Cancel until the
    // step ends. True when the step ran. Keep steps short: a file write, not
    // a fetch.
    bool RunUnlessCancelled(const std::function<void()> &step);

private:
    // Shared with the thread, which may outlive the task object when a job
    // lets go of the last owner of its own task.
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> finished{false};
        std::mutex stepLock;
    };

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::mutex m_joinLock;
    std::thread m_thread;
};

// The tasks of one owner (a window): started together, cancelled together,
// waited for together when the owner goes away.
class TaskGroup {
public:
    TaskGroup() = default;
    // Cancels every task and waits for each.
    ~TaskGroup();
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    std::shared_ptr<BackgroundTask> Start(BackgroundTask::Job job);
    void CancelAll();
    void WaitAll();
    // True while a task of the group has not finished.
    bool AnyRunning() const;

private:
    void DropFinished();

    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<BackgroundTask>> m_tasks;
};
