#include "BackgroundTask.h"

#include <algorithm>

BackgroundTask::BackgroundTask(Job job)
{
    // The thread starts last, once every member it touches exists.
    m_thread = std::thread([this, shared = m_shared, job = std::move(job)] {
        try {
            job(*this);
        } catch (...) {
            // A job that throws has ended; its owner sees it finished with
            // whatever it reported before.
        }
        shared->finished.store(true);
    });
}

BackgroundTask::~BackgroundTask()
{
    Cancel();
    Wait();
    // Released by its own job (the last owner let go on the worker): the
    // thread cannot wait for itself, it ends right after this.
    if (m_thread.joinable())
        m_thread.detach();
}

void BackgroundTask::Cancel()
{
    std::lock_guard<std::mutex> hold(m_shared->stepLock);
    m_shared->cancelled.store(true);
}

void BackgroundTask::Wait()
{
    std::lock_guard<std::mutex> hold(m_joinLock);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool BackgroundTask::RunUnlessCancelled(const std::function<void()> &step)
{
    std::lock_guard<std::mutex> hold(m_shared->stepLock);
    if (m_shared->cancelled.load())
        return false;
    step();
    return true;
}

TaskGroup::~TaskGroup()
{
    CancelAll();
    WaitAll();
}

std::shared_ptr<BackgroundTask> TaskGroup::Start(BackgroundTask::Job job)
{
    DropFinished();
    auto task = std::make_shared<BackgroundTask>(std::move(job));
    std::lock_guard<std::mutex> hold(m_lock);
    m_tasks.push_back(task);
    return task;
}

void TaskGroup::CancelAll()
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto &task : m_tasks)
        task->Cancel();
}

void TaskGroup::WaitAll()
{
    std::vector<std::shared_ptr<BackgroundTask>> tasks;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        tasks.swap(m_tasks);
    }
    for (const auto &task : tasks)
        task->Wait();
}

bool TaskGroup::AnyRunning() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return std::any_of(m_tasks.begin(), m_tasks.end(), [](const auto &task) { return !task->Finished(); });
}

void TaskGroup::DropFinished()
{
    std::vector<std::shared_ptr<BackgroundTask>> finished;
    std::lock_guard<std::mutex> hold(m_lock);
    // Finished tasks are only released here, outside the job they ran.
    auto keep = std::stable_partition(m_tasks.begin(), m_tasks.end(), [](const auto &task) { return !task->Finished(); });
    finished.assign(keep, m_tasks.end());
    m_tasks.erase(keep, m_tasks.end());
}
