#pragma once

#include "fetch/SiteRequest.h"
#include "fetch/FetchReport.h"
#include "text/ByteBuffer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class NovelFetcher;

// Fetches the covers of result rows a few at a time, on threads of its own,
// in the order they were added. Covers come in groups (one search's rows, or
// one source's rows when many sources answer one after another), and each
// picture is handed back with its group and its position in that group, so
// the caller can put it on the row it belongs to whichever comes first.
//
//   CoverFetchQueue queue(task.cancelFlag(), [&](const CoverFetchQueue::Cover &cover, ByteBuffer picture) {
//       post(...); // any of the queue's threads
//   });
//   queue.Add(0, covers);
//   queue.Finish();
//
// Once the cancel flag is set, running fetches end soon and no further cover
// is fetched or handed back.
class CoverFetchQueue
{
  public:
    struct Cover {
        size_t group = 0;
        size_t position = 0;
        std::string address;
        std::string referer; // the page the covers were found on
        SiteRequest site;    // what the covers' source asks of every request
    };
    using OnCover = std::function<void(const Cover &, ByteBuffer picture)>;
    using Fetchers = std::function<std::unique_ptr<NovelFetcher>()>;

    static constexpr size_t kAtOnce = 4;

    // `fetchers` makes one fetcher per thread (the real engines when empty).
    CoverFetchQueue(CancelFlag cancel, OnCover onCover, size_t atOnce = kAtOnce, Fetchers fetchers = {});
    // Waits as Finish does.
    ~CoverFetchQueue();
    CoverFetchQueue(const CoverFetchQueue &) = delete;
    CoverFetchQueue &operator=(const CoverFetchQueue &) = delete;

    // Queues the covers of group `group`, position by position, found on
    // page `referer`. Any thread.
    void Add(size_t group, const std::vector<std::string> &addresses, const std::string &referer = {},
             const SiteRequest &site = {});
    // Waits until every queued cover has been handed back (or dropped after
    // a cancel); nothing may be added afterwards.
    void Finish();

  private:
    void Work();
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    CancelFlag m_cancel;
    OnCover m_onCover;
    size_t m_atOnce;
    Fetchers m_fetchers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Cover> m_waiting;
    size_t m_idle = 0; // threads waiting for a cover
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};
