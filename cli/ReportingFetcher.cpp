#include "ReportingFetcher.h"

#include "text/CodePage.h"

namespace {

// Completes a report after a fetch: the address always, and a failure
// whenever no text came, even if the engine did not say why.
std::string Noted(std::string text, const std::string &address, FetchReport &kept, FetchReport *report)
{
    if (kept.address.empty())
        kept.address = GbkToUtf8(address); // a report's texts are UTF-8
    if (text.empty() && kept.ok())
        kept.error = FetchError::EmptyPage;
    if (report != nullptr)
        *report = kept;
    return text;
}

} // namespace

std::string ReportingFetcher::FetchPage(const std::string &address, FetchMode mode, Transcoding transcoding,
                                        FetchReport *report)
{
    m_lastPage = FetchReport();
    return Noted(NovelFetcher::FetchPage(address, mode, transcoding, &m_lastPage), address, m_lastPage, report);
}

std::string ReportingFetcher::PostPage(const std::string &address, const std::string &body,
                                       const std::string &contentType, FetchMode mode, Transcoding transcoding,
                                       FetchReport *report)
{
    m_lastPage = FetchReport();
    return Noted(NovelFetcher::PostPage(address, body, contentType, mode, transcoding, &m_lastPage), address,
                 m_lastPage, report);
}

std::string ReportingFetcher::FetchChapterPage(const std::string &address, FetchReport *report)
{
    m_lastChapterPage = FetchReport();
    return Noted(NovelFetcher::FetchChapterPage(address, &m_lastChapterPage), address, m_lastChapterPage, report);
}

std::string FetchFailureLine(const FetchReport &report)
{
    // The engines write a report's address (and a reason that quotes it) in
    // UTF-8 already: converting it again would garble every non-ASCII address.
    return "cannot fetch " + report.address + ": " + FetchErrorTextEn(report);
}
