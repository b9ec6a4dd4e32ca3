#pragma once

#include "fetch/FetchReport.h"
#include "fetch/SiteRequest.h"
#include "sources/FetchChoices.h"
#include "sources/SourceExtras.h"
#include "text/ByteBuffer.h"

#include <string>
#include <vector>

// The three roads by which the workflows fetch: a search or work page with
// the user's fetch mode and transcoding, a picture as bytes, and a table of
// contents or chapter as text. The real engines by default; tests and the
// benchmark may put something else behind the same calls.
class NovelFetcher
{
  public:
    virtual ~NovelFetcher() = default;

    // Each call may hand back what became of the fetch in `report` (may be
    // null): why it failed, the status, the charset used and why.

    // Code-page text (or what the transcoding makes of it); empty on failure.
    virtual std::string FetchPage(const std::string &address, FetchMode mode, Transcoding transcoding,
                                  FetchReport *report = nullptr);
    // The body bytes; empty on failure. `referer`, the page the picture is
    // shown on, goes with the request as a browser sends it: many sites
    // refuse their pictures to requests from elsewhere.
    virtual ByteBuffer FetchPicture(const std::string &address, FetchReport *report = nullptr,
                                    const std::string &referer = {});
    // Code-page text; empty on failure.
    virtual std::string FetchChapterPage(const std::string &address, FetchReport *report = nullptr);
    // A search page asked for with POST: `body` sent as `contentType`
    // (application/x-www-form-urlencoded when empty), else as FetchPage.
    virtual std::string PostPage(const std::string &address, const std::string &body, const std::string &contentType,
                                 FetchMode mode, Transcoding transcoding, FetchReport *report = nullptr);

    // What the source asks of every request (its headers, cookie jar and
    // proxy; see SiteRequestFor). Set before the fetcher is used.
    void SetSite(SiteRequest site) { m_site = std::move(site); }
    const SiteRequest &site() const { return m_site; }
    // The program's own cleaning rules for chapter text, run before the
    // source's (TextCleaning.h).
    void SetGlobalTextRules(std::vector<CleaningRule> rules) { m_globalTextRules = std::move(rules); }
    const std::vector<CleaningRule> &globalTextRules() const { return m_globalTextRules; }

    // A flag that, once set, ends every fetch of this fetcher soon with
    // FetchError::Cancelled (null: never). Set before handing the fetcher to
    // a worker thread.
    void SetCancelFlag(CancelFlag cancel) { m_cancel = cancel; }
    CancelFlag cancelFlag() const { return m_cancel; }

  private:
    CancelFlag m_cancel = nullptr;
    SiteRequest m_site;
    std::vector<CleaningRule> m_globalTextRules;
};
