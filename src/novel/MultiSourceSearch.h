#pragma once

#include "fetch/FetchReport.h"
#include "sources/FetchChoices.h"
#include "novel/WorkSearch.h"
#include "sources/SourceRecord.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class SourceStore;

// One search over many sources at once: every source's search page is asked
// for together through one FetchService (a few at a time per host, at most
// 64 connections in all), each with its own choices and its own time limit
// (from when its request starts), so a dead or slow site holds up nobody and
// a thousand sources take little longer than the slowest one. Results come
// back one source at a time, as each answers, always on the thread that
// called Run; a source that fails says why and the others go on. Pages are
// read on that thread too, while the other requests go on.
//
//   MultiSourceSearch::Options options;
//   options.cancel = &stopFlag;
//   MultiSourceSearch::Run(sources, keyword, options, [](const SourceSearchResult &r) { ... });

struct SearchSource {
    std::string id; // the store's ID text
    ActiveSource source;
    FetchChoices choices;
};

enum class SourceSearchStatus {
    Rows,         // the page was read; `outcome.rows` (may be empty when nothing matched)
    NothingFound, // the site said it found nothing ("暂无数据", "共搜索到0部")
    Failed,       // no usable page: see `report` and the reason texts
    TimedOut,     // no answer within the time-out
    Cancelled,    // the caller stopped the search
};

struct SourceSearchResult {
    size_t index = 0; // position in the list given to Run
    SearchSource source;
    SourceSearchStatus status = SourceSearchStatus::Failed;
    std::string address; // the search address built
    std::vector<SearchRow> rows;
    std::vector<std::string> covers;
    FetchReport report;
    // Why the source gave no rows, one line each (UTF-8); empty for Rows.
    std::string reasonZh;
    std::string reasonEn;
};

class MultiSourceSearch {
public:
    using OnResult = std::function<void(const SourceSearchResult &)>;

    struct Options {
        int timeoutSeconds = 20; // per source, from the start of its request
        CancelFlag cancel = nullptr;
        // Where the sources' cookie jars and the program's proxy setting
        // are (SiteRequests.h); empty: neither.
        std::filesystem::path programFolder;
    };

    // Blocks until every source has answered, timed out or been cancelled,
    // calls `onResult` once per source in the order they end, and returns
    // the results in the order of `sources`.
    static std::vector<SourceSearchResult> Run(const std::vector<SearchSource> &sources, std::string_view keyword,
                                               const Options &options, const OnResult &onResult = {});
};

// The store's sources ready for a search: expressions with apostrophes, each
// with its stored choices or the window's initial ones. Only the given IDs
// when `ids` is not empty, in store order.
std::vector<SearchSource> SearchSourcesFromStore(const SourceStore &store, const std::vector<std::string> &ids = {});

// What a search across sources covers: the sources ticked in the source
// manager when at least one is, else every source of the store.
struct SearchScope {
    std::vector<SearchSource> sources;
    bool picked = false; // only the ticked ones
};
SearchScope SearchScopeFromStore(const SourceStore &store);
