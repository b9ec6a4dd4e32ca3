#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

// The memory that HTML conversions under way may hold together. Turning a
// page into text can take many times the page's size (a parser's tree of a
// dense page is near a hundred times larger), so each conversion reserves
// what it may need before it starts and gives it back when it ends. One that
// does not fit waits until others have ended: no mix of pages at once takes
// the process past the total. A reservation larger than the total is cut to
// it, so that conversion runs alone.
class HtmlConversionMemory {
public:
    explicit HtmlConversionMemory(size_t totalBytes) : m_total(totalBytes) {}
    HtmlConversionMemory(const HtmlConversionMemory &) = delete;
    HtmlConversionMemory &operator=(const HtmlConversionMemory &) = delete;

    // The budget every conversion shares unless it is handed another.
    static HtmlConversionMemory &Shared();
    static constexpr size_t kSharedBytes = size_t{768} << 20;

    size_t Total() const { return m_total; }
    size_t InUse() const;

    // Waits until `bytes` (cut to the total) fit and takes them; 0 when
    // `stop` was set first. Returns what was taken, for Release.
    size_t Reserve(size_t bytes, const std::atomic<bool> *stop);
    void Release(size_t bytes);

private:
    const size_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    size_t m_inUse = 0;
};

// A reservation held for one scope.
class HtmlMemoryReservation {
public:
    HtmlMemoryReservation(HtmlConversionMemory &memory, size_t bytes, const std::atomic<bool> *stop)
        : m_memory(memory), m_bytes(memory.Reserve(bytes, stop))
    {
    }
    ~HtmlMemoryReservation() { m_memory.Release(m_bytes); }
    HtmlMemoryReservation(const HtmlMemoryReservation &) = delete;
    HtmlMemoryReservation &operator=(const HtmlMemoryReservation &) = delete;

    // False when a stop came before the memory was free.
    bool Held() const { return m_bytes > 0; }

private:
    HtmlConversionMemory &m_memory;
    size_t m_bytes;
};
