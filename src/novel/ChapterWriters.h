#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads of the download's own that turn fetched pages into files
// (matching, HTML to text, the write), so that the network loop never waits
// for a disk. Each task's result goes to `sink` on the writer's thread, as
// soon as the task has ended.
//
//   ChapterWriters<Result> writers(2, [&](Result r) { inbox.Push(std::move(r)); });
//   writers.Post([page] { return Write(page); });
//   writers.WaitAll(); // before the inbox goes away
template <typename Result> class ChapterWriters
{
  public:
    using Task = std::function<Result()>;

    ChapterWriters(int threads, std::function<void(Result)> sink) : m_sink(std::move(sink))
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~ChapterWriters()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }
    ChapterWriters(const ChapterWriters &) = delete;
    ChapterWriters &operator=(const ChapterWriters &) = delete;

    void Post(Task task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }
    // Blocks until every posted task has ended and handed on its result.
    void WaitAll()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
    }

  private:
    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_closing || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_busy;
            lock.unlock();
            m_sink(task());
            lock.lock();
            --m_busy;
            if (m_tasks.empty() && m_busy == 0)
                m_idle.notify_all();
        }
    }

    std::function<void(Result)> m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_tasks;
    int m_busy = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};
