#include "HtmlConversionMemory.h"

#include <algorithm>
#include <chrono>

namespace {

// How often a waiting conversion looks at its stop flag.
constexpr std::chrono::milliseconds kStopPoll{50};

} // namespace

HtmlConversionMemory &HtmlConversionMemory::Shared()
{
    // Never destroyed: a conversion may still end on another thread while
    // the process exits.
    static HtmlConversionMemory *shared = new HtmlConversionMemory(kSharedBytes);
    return *shared;
}

size_t HtmlConversionMemory::InUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

size_t HtmlConversionMemory::Reserve(size_t bytes, const std::atomic<bool> *stop)
{
    bytes = std::clamp<size_t>(bytes, 1, m_total);
    std::unique_lock lock(m_mutex);
    while (m_inUse + bytes > m_total) {
        if (stop && stop->load())
            return 0;
        m_freed.wait_for(lock, kStopPoll);
    }
    if (stop && stop->load())
        return 0;
    m_inUse += bytes;
    return bytes;
}

void HtmlConversionMemory::Release(size_t bytes)
{
    if (bytes == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_inUse -= std::min(bytes, m_inUse);
    }
    m_freed.notify_all();
}
