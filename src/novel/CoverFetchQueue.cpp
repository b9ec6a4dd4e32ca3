#include "CoverFetchQueue.h"

#include "novel/NovelFetcher.h"

#include <algorithm>
#include <chrono>

namespace
{

// How often an idle thread looks at the cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);

} // namespace

CoverFetchQueue::CoverFetchQueue(CancelFlag cancel, OnCover onCover, size_t atOnce, Fetchers fetchers)
    : m_cancel(cancel), m_onCover(std::move(onCover)), m_atOnce(std::max<size_t>(1, atOnce)),
      m_fetchers(std::move(fetchers))
{
}

CoverFetchQueue::~CoverFetchQueue()
{
    Finish();
}

void CoverFetchQueue::Add(size_t group, const std::vector<std::string> &addresses, const std::string &referer,
                          const SiteRequest &site)
{
    if (addresses.empty())
        return;
    const std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    for (size_t i = 0; i < addresses.size(); ++i)
        m_waiting.push_back({group, i, addresses[i], referer, site});
    // Threads start as work comes, never more than there are covers waiting
    // for one.
    while (m_threads.size() < m_atOnce && m_idle < m_waiting.size()) {
        m_threads.emplace_back([this] { Work(); });
        ++m_idle;
    }
    m_changed.notify_all();
}

void CoverFetchQueue::Finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

void CoverFetchQueue::Work()
{
    std::unique_ptr<NovelFetcher> fetcher = m_fetchers ? m_fetchers() : std::make_unique<NovelFetcher>();
    if (fetcher)
        fetcher->SetCancelFlag(m_cancel);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Counted as idle from its start until it takes a cover, so Add
        // knows how many covers already have a thread to go to.
        m_changed.wait_for(lock, kCancelPoll, [this] { return !m_waiting.empty() || m_closed || Cancelled(); });
        if (Cancelled()) {
            m_waiting.clear();
            return;
        }
        if (m_waiting.empty()) {
            if (m_closed)
                return;
            continue;
        }
        Cover cover = std::move(m_waiting.front());
        m_waiting.pop_front();
        --m_idle;
        lock.unlock();
        if (fetcher)
            fetcher->SetSite(cover.site);
        ByteBuffer picture = fetcher ? fetcher->FetchPicture(cover.address, nullptr, cover.referer) : ByteBuffer();
        if (!Cancelled())
            m_onCover(cover, std::move(picture));
        lock.lock();
        ++m_idle;
    }
}
