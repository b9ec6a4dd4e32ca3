#include "text/RegexCache.h"

#include "text/CodePage.h"
#include "text/RegexTranslator.h"

namespace {

// A search across every source runs two expressions per source; a download
// runs one. A few hundred programs of a few kilobytes each cover a long list
// of sources at a few megabytes.
constexpr size_t kSharedEntries = 512;
constexpr size_t kSharedBytes = 16 * 1024 * 1024;

std::string Key(std::string_view pattern, bool caseSensitive, bool multiline)
{
    std::string key;
    key.reserve(pattern.size() + 1);
    key += static_cast<char>('0' + (caseSensitive ? 1 : 0) + (multiline ? 2 : 0));
    key += pattern;
    return key;
}

std::shared_ptr<const RegexProgram> Build(std::string_view pattern, bool caseSensitive, bool multiline)
{
    const auto translated = TranslatePattern(GbkToUtf8(pattern), multiline, !caseSensitive);
    return translated ? RegexProgram::Compile(*translated, multiline) : nullptr;
}

} // namespace

RegexCache::RegexCache(size_t maxEntries, size_t maxBytes) : m_maxEntries(maxEntries), m_maxBytes(maxBytes)
{
}

RegexCache &RegexCache::Shared()
{
    static RegexCache cache(kSharedEntries, kSharedBytes);
    return cache;
}

std::shared_ptr<const RegexProgram> RegexCache::Get(std::string_view pattern, bool caseSensitive, bool multiline)
{
    std::string key = Key(pattern, caseSensitive, multiline);
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_index.find(key); found != m_index.end()) {
            m_order.splice(m_order.begin(), m_order, found->second);
            return found->second->program;
        }
    }
    // Compiled outside the lock: other threads go on meanwhile. Two threads
    // that miss the same expression at once both compile it; one copy stays.
    std::shared_ptr<const RegexProgram> program = Build(pattern, caseSensitive, multiline);
    const size_t bytes = key.size() + (program ? program->MemorySize() : 0) + sizeof(Entry);
    const std::lock_guard lock(m_mutex);
    ++m_compiles;
    if (const auto found = m_index.find(key); found != m_index.end())
        return found->second->program;
    if (bytes > m_maxBytes || m_maxEntries == 0)
        return program; // larger than the whole cache: used once, not kept
    m_order.push_front(Entry{std::move(key), program, bytes});
    m_index.emplace(m_order.front().key, m_order.begin());
    m_bytes += bytes;
    EvictBeyondBounds();
    return program;
}

void RegexCache::EvictBeyondBounds()
{
    while (!m_order.empty() && (m_order.size() > m_maxEntries || m_bytes > m_maxBytes)) {
        const Entry &last = m_order.back();
        m_bytes -= last.bytes;
        m_index.erase(last.key);
        m_order.pop_back();
    }
}

RegexCache::Counts RegexCache::Current() const
{
    const std::lock_guard lock(m_mutex);
    return {m_order.size(), m_bytes, m_compiles};
}
