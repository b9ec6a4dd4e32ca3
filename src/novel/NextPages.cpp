/*
 * Follows a chapter's next-page links from page to page. NextPageTrail keeps the addresses seen
 * (compared without their fragment), the first page's host, the next chapter's address, how many
 * pages it followed, the bytes taken and the start time. Its Next method either returns the link
 * to fetch or records why the walk stops. WalkNextPages drives a trail with a NovelFetcher: it
 * fetches each returned link, reports the page's size and base through Took, then asks Next again
 * on the new page. Each stop reason has a Chinese and an English text.
 */
#include "novel/NextPages.h"

#include "fetch/UrlParts.h"
#include "novel/AddressCompletion.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "text/CodePage.h"
#include "text/RegexEngine.h"


namespace
{

// An address as pages are compared: without its fragment.
std::string Comparable(std::string_view address)
{
    // When there is no '#', find returns npos and std::min turns it into the full length. For
    // example, "a/b#c" becomes "a/b" and "a/b" stays as it is.
    return std::string(address.substr(0, std::min(address.find('#'), address.size())));
}

std::string HostOf(const std::string &addressGbk)
{
    // The code-page address is converted to UTF-8 before CrackUrl takes its host.
    return CrackUrl(GbkToUtf8(addressGbk)).host;
}

} // namespace

std::string NextPageStopZh(NextPageStop stop)
{
    switch (stop) {
    case NextPageStop::NoLink: return "没有下一页了";
    case NextPageStop::SeenAddress: return "下一页是已经读过的页面";
    case NextPageStop::NextChapter: return "下一页是下一章";
    case NextPageStop::OtherSite: return "下一页在别的网站";
    case NextPageStop::PageLimit: return "已到下一页上限";
    case NextPageStop::ByteLimit: return "页面总大小已到上限";
    case NextPageStop::TimeLimit: return "已到时间上限";
    case NextPageStop::FetchFailed: return "下一页无法打开";
    case NextPageStop::Cancelled: return "已停止";
    }
    // This return is only reached for a value outside the enumerators.
    return {};
}

std::string NextPageStopEn(NextPageStop stop)
{
    switch (stop) {
    case NextPageStop::NoLink: return "no further next-page link";
    case NextPageStop::SeenAddress: return "the next page is one already read";
    case NextPageStop::NextChapter: return "the next page is the next chapter";
    case NextPageStop::OtherSite: return "the next page is on another site";
    case NextPageStop::PageLimit: return "the limit of next pages was reached";
    case NextPageStop::ByteLimit: return "the pages reached their size limit";
    case NextPageStop::TimeLimit: return "the time limit was reached";
    case NextPageStop::FetchFailed: return "the next page could not be fetched";
    case NextPageStop::Cancelled: return "stopped";
    }
    return {};
}

// These four stops mean more pages may exist but were not read. NoLink, SeenAddress, NextChapter
// and OtherSite mean the chapter ended on its own, and Cancelled is the caller's choice.
bool NextPageStopCutShort(NextPageStop stop)
{
    return stop == NextPageStop::PageLimit || stop == NextPageStop::ByteLimit || stop == NextPageStop::TimeLimit ||
           stop == NextPageStop::FetchFailed;
}

std::string FindNextPageLink(std::string_view page, std::string_view expression, std::string_view base)
{
    // An empty expression means the source has no next-page rule, so no link is found.
    if (expression.empty())
        return {};
    RegexEngine engine;
    if (!engine.Search(expression, page, true, true, false, true) || engine.MatchCount() == 0)
        return {};
    // When the expression has capture groups, the first group of the first match is used;
    // otherwise the whole first match is.
    const std::string link = engine.SubMatchCount() > 0 ? engine.SubMatch(1, 1) : engine.MatchText(1);
    // A relative link is completed against the page's base.
    return CompleteAddress(link, base);
}

// The first page starts out as seen, and its size already counts toward maxBytes.
NextPageTrail::NextPageTrail(const std::string &firstAddress, std::string_view stopAddress,
                             const NextPageBounds &bounds, std::size_t firstPageBytes)
    : m_started(std::chrono::steady_clock::now()), m_seen({Comparable(firstAddress)}), m_host(HostOf(firstAddress)),
      m_stopAddress(Comparable(stopAddress)), m_bounds(bounds), m_bytes(firstPageBytes)
{
}

// The order of checks decides the reason. A missing link, a seen link, the next chapter or another
// host stops the walk before any limit is tested. For example, with maxPages 3 and three pages
// already followed, a new same-host link stops with PageLimit, but a page with no link stops with
// NoLink.
std::string NextPageTrail::Next(std::string_view page, std::string_view base, std::string_view expression)
{
    // The page's base is marked seen too, so a link back to the address a page was actually read
    // from ends the walk.
    m_seen.insert(Comparable(base));
    const std::string link = FindNextPageLink(page, expression, base);
    if (link.empty())
        m_stop = NextPageStop::NoLink;
    else if (m_seen.contains(Comparable(link)))
        m_stop = NextPageStop::SeenAddress;
    else if (!m_stopAddress.empty() && Comparable(link) == m_stopAddress)
        m_stop = NextPageStop::NextChapter;
    else if (HostOf(link) != m_host)
        m_stop = NextPageStop::OtherSite;
    else if (m_followed >= m_bounds.maxPages)
        m_stop = NextPageStop::PageLimit;
    else if (m_bytes >= m_bounds.maxBytes)
        m_stop = NextPageStop::ByteLimit;
    else if (std::chrono::steady_clock::now() - m_started >= m_bounds.maxTime)
        m_stop = NextPageStop::TimeLimit;
    else {
        // The link is marked seen when it is returned, before it is fetched.
        m_seen.insert(Comparable(link));
        ++m_followed;
        return link;
    }
    return {};
}

void NextPageTrail::Took(std::size_t bytes, std::string_view base)
{
    // Bytes count only pages actually fetched, and the limit is checked before the next link is
    // followed.
    m_bytes += bytes;
    m_seen.insert(Comparable(base));
}

NextPageWalk WalkNextPages(NovelFetcher &fetcher, const std::string &firstPage, const std::string &firstAddress,
                           const std::string &firstBase, std::string_view expression, std::string_view stopAddress,
                           const NextPageBounds &bounds)
{
    NextPageWalk walk;
    NextPageTrail trail(firstAddress, stopAddress, bounds, firstPage.size());
    // page is reset after every push_back, because growing walk.pages may move its strings.
    const std::string *page = &firstPage;
    std::string base = firstBase;
    for (std::string link = trail.Next(*page, base, expression); !link.empty();
         link = trail.Next(*page, base, expression)) {
        // The cancel flag is checked before each fetch, not during one.
        if (fetcher.cancelFlag() != nullptr && fetcher.cancelFlag()->load()) {
            trail.Stop(NextPageStop::Cancelled);
            break;
        }
        FollowedPage next;
        next.address = link;
        next.text = fetcher.FetchChapterPage(link, &next.report);
        // A page that failed or was cancelled is still added to walk.pages, so its report tells
        // why.
        if (next.text.empty() || next.report.error == FetchError::Cancelled) {
            trail.Stop(next.report.error == FetchError::Cancelled ? NextPageStop::Cancelled
                                                                  : NextPageStop::FetchFailed);
            walk.pages.push_back(std::move(next));
            break;
        }
        // Links on the new page resolve against the base PageLinkBase derives from it, and that
        // base is marked seen.
        base = PageLinkBase(next.text, next.report, link);
        trail.Took(next.text.size(), base);
        walk.pages.push_back(std::move(next));
        page = &walk.pages.back().text;
    }
    walk.stop = trail.stop();
    return walk;
}

// Only the page limit comes from the source; the byte and time limits keep NextPageBounds'
// defaults.
NextPageBounds NextPageBoundsOf(const SourceExtras &extras)
{
    NextPageBounds bounds;
    bounds.maxPages = extras.maxNextPages;
    return bounds;
}
