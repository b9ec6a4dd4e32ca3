#pragma once

#include "text/RegexProgram.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// Compiled expressions kept by expression and options, so that a page
// searched again (a search page, each chapter of a download) neither
// recompiles nor re-JITs the same source expressions. Least recently used
// ones go first when the cache holds more expressions or more bytes than it
// was given. Safe to use from several threads; the programs it hands out are
// shared read-only and stay valid after they leave the cache.
class RegexCache {
public:
    RegexCache(size_t maxEntries, size_t maxBytes);

    // The one cache every RegexEngine uses.
    static RegexCache &Shared();

    // The program for the code-page `pattern` (its quote tokens already
    // replaced) with these options; null when the expression cannot be used,
    // which is remembered too.
    std::shared_ptr<const RegexProgram> Get(std::string_view pattern, bool caseSensitive, bool multiline);

    struct Counts {
        size_t entries = 0;
        size_t bytes = 0;
        size_t compiles = 0; // expressions compiled since the cache was made
    };
    Counts Current() const;

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const RegexProgram> program;
        size_t bytes = 0;
    };
    using Order = std::list<Entry>; // most recently used first

    void EvictBeyondBounds();

    const size_t m_maxEntries;
    const size_t m_maxBytes;
    mutable std::mutex m_mutex;
    Order m_order;
    std::unordered_map<std::string_view, Order::iterator> m_index; // keys point into m_order
    size_t m_bytes = 0;
    size_t m_compiles = 0;
};
