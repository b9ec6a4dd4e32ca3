#pragma once

#include "fetch/FetchReport.h"
#include "sources/SourceExtras.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class NovelFetcher;

// Following a page's next-page link (a source's 章节下一页 or 目录下一页
// expression) for a chapter or a table of contents that a site splits over
// several pages. The walk is bounded: it stops at the first page without a
// link, at an address already seen, at the next chapter's address, at a link
// to another host, after `maxPages` further pages, when the pages together
// pass `maxBytes`, when `maxTime` has passed, or when a fetch fails (the
// pages so far are kept). Texts are in the code page.

struct NextPageBounds {
    int maxPages = 50;
    std::size_t maxBytes = 32u << 20;
    std::chrono::milliseconds maxTime{120 * 1000};
};

enum class NextPageStop {
    NoLink,      // the last page has no next-page link: the normal end
    SeenAddress, // the link leads to a page already read
    NextChapter, // the link is the next chapter's address
    OtherSite,   // the link leads to another host
    PageLimit,
    ByteLimit,
    TimeLimit,
    FetchFailed,
    Cancelled,
};

// Why a walk stopped, for the debug window (UTF-8) and the terminal.
std::string NextPageStopZh(NextPageStop stop);
std::string NextPageStopEn(NextPageStop stop);
// True for the stops that cut the text short (limits, a failed fetch).
bool NextPageStopCutShort(NextPageStop stop);

struct FollowedPage {
    std::string address;
    FetchReport report;
    std::string text; // the page as fetched
};

struct NextPageWalk {
    std::vector<FollowedPage> pages; // the further pages, in order (the first page is not among them)
    NextPageStop stop = NextPageStop::NoLink;
};

// The next-page address the expression gives on `page`: group 1 of its first
// match (the whole match when it has no group), resolved against `base`;
// empty when nothing matches or the link is not followed (javascript:, ...).
std::string FindNextPageLink(std::string_view page, std::string_view expression, std::string_view base);

// The state of one walk, for a caller that fetches the pages itself (a
// download hands them to its fetch service): which address comes next and
// when to stop.
//
//   NextPageTrail trail(address, nextChapter, bounds);
//   for (std::string link = trail.Next(page, base); !link.empty(); link = trail.Next(page, base))
//       page = fetch(link), trail.Took(page.size(), base of page);
//   trail.stop()
class NextPageTrail
{
  public:
    NextPageTrail(const std::string &firstAddress, std::string_view stopAddress, const NextPageBounds &bounds,
                  std::size_t firstPageBytes = 0);

    // The next page to fetch after `page` (whose links resolve against
    // `base`); empty when the walk ends here, stop() then says why.
    std::string Next(std::string_view page, std::string_view base, std::string_view expression);
    // A page was fetched: its size and the address its links resolve against.
    void Took(std::size_t bytes, std::string_view base);
    void Stop(NextPageStop stop) { m_stop = stop; }

    NextPageStop stop() const { return m_stop; }
    int followed() const { return m_followed; }

  private:
    std::chrono::steady_clock::time_point m_started;
    std::set<std::string> m_seen;
    std::string m_host;
    std::string m_stopAddress;
    NextPageBounds m_bounds;
    std::size_t m_bytes = 0;
    int m_followed = 0;
    NextPageStop m_stop = NextPageStop::NoLink;
};

// The bounds of a source's walks: its page limit, the size and time limits.
NextPageBounds NextPageBoundsOf(const SourceExtras &extras);

// Walks from a first page already fetched (`firstAddress`, the address its
// links resolve against being `firstBase`). `stopAddress` is the next
// chapter's address (empty: none).
NextPageWalk WalkNextPages(NovelFetcher &fetcher, const std::string &firstPage, const std::string &firstAddress,
                           const std::string &firstBase, std::string_view expression, std::string_view stopAddress,
                           const NextPageBounds &bounds);
