/*
 * Default fetch roads behind the virtual calls. Pages and POSTs go through a PageFetcher built per
 * call with the fetcher's fetch mode, cancel flag and site settings; a POST sets its body before
 * fetching. Pictures go through PictureClient and chapter or contents pages through RequestEngine,
 * each handed the same cancel flag and site.
 */
#include "NovelFetcher.h"

#include "fetch/PictureClient.h"
#include "fetch/RequestEngine.h"

std::string NovelFetcher::FetchPage(const std::string &address, FetchMode mode, Transcoding transcoding,
                                    FetchReport *report)
{
    return PageFetcher(mode, m_cancel, m_site).Fetch(address, transcoding, report);
}

std::string NovelFetcher::PostPage(const std::string &address, const std::string &body, const std::string &contentType,
                                   FetchMode mode, Transcoding transcoding, FetchReport *report)
{
    PageFetcher fetcher(mode, m_cancel, m_site);
    // The body must be set before Fetch so that the request goes out as a POST rather than the GET
    // that FetchPage makes.
    fetcher.SetPostBody(body, contentType);
    return fetcher.Fetch(address, transcoding, report);
}

ByteBuffer NovelFetcher::FetchPicture(const std::string &address, FetchReport *report, const std::string &referer)
{
    PictureParams params;
    params.cancel = m_cancel;
    params.site = m_site;
    // A header line cannot hold a line break: such a page address is no referer.
    if (!referer.empty() && referer.find_first_of("\r\n") == std::string::npos)
        params.extraHeaders = "Referer: " + referer;
    ByteBuffer bytes = PictureClient::Fetch(address, params);
    // The client writes its report into params; it is moved out only when the caller asked for
    // one, so a null `report` simply drops it.
    if (report != nullptr)
        *report = std::move(params.report);
    return bytes;
}

std::string NovelFetcher::FetchChapterPage(const std::string &address, FetchReport *report)
{
    RequestParams params;
    params.cancel = m_cancel;
    params.site = m_site;
    std::string text = RequestEngine().Fetch(address, params);
    if (report != nullptr)
        *report = std::move(params.report);
    return text;
}
