#pragma once

#include "fetch/FetchReport.h"
#include "fetch/SiteRequest.h"

#include <string>


// The three HTTP clients the user chooses between ("模1", "模2", "模3"):
// sites differ in what they answer to which client.
enum class FetchMode {
    SingleRead = 1, // one read of at most 1,000 bytes, the address as the agent name
    Http10 = 2,     // the whole body over HTTP/1.0 with a fixed old browser agent
    Browser = 3,    // like a browser's request object: HTTP/1.1, redirects, browser headers
};

// What is done to the page's bytes afterwards ("UTF8", "GBK", "默认", "自动").
enum class Transcoding {
    Utf8,    // taken as code-page text and rewritten as UTF-8
    Gbk,     // taken as UTF-8 and rewritten in the code page
    Default, // left as they came
    Auto,    // decoded as a browser would: byte-order mark, Content-Type, meta, GBK
};

// The first checked button wins, in the order mode 1, 2, 3; none: mode 2.
FetchMode FetchModeFromButtons(bool mode1, bool mode2, bool mode3);
// The first checked button wins, in the order UTF8, GBK, 默认, 自动; none: 默认.
Transcoding TranscodingFromButtons(bool utf8, bool gbk, bool plain, bool automatic = false);

// Fetches the page the user works with (a search result page, a work's page)
// and turns it into text. "?" and a random number from 1 to 10,000 are
// appended to the address in every mode, so that no cache answers. The text
// is cut before the first zero byte, and a UTF-8 byte-order mark is never
// part of it. Status codes do not change the text: an error page's body is
// taken like any page, and the report says what the status was. A failed
// fetch gives empty text. Never lets pending window events run.
//
// Every mode asks for compressed pages and decodes them.
//
// Every fetch may fill a FetchReport (address, final address after
// redirects, failure, status, bytes, charset used and why, seconds) and ends soon with FetchError::Cancelled
// once the cancel flag is set.
class PageFetcher
{
  public:
    explicit PageFetcher(FetchMode mode, CancelFlag cancel = nullptr, SiteRequest site = {})
        : m_mode(mode), m_cancel(cancel), m_site(std::move(site))
    {
    }

    // The fetches that follow send `body` as a POST with `contentType`
    // (application/x-www-form-urlencoded when empty) instead of a GET.
    void SetPostBody(std::string body, std::string contentType);

    // The page text for `address`, its bytes turned as `transcoding` says.
    std::string Fetch(const std::string &address, Transcoding transcoding, FetchReport *report = nullptr) const;
    // The fetched bytes before any transcoding.
    std::string FetchRaw(const std::string &address, FetchReport *report = nullptr) const;

    // `address` + "?" + `number`.
    static std::string RequestAddress(const std::string &address, int number);

    // Fetch in two halves, for a caller that runs the request itself (many
    // pages at once on a FetchService): the request to send, then the text
    // of its result, the same as Fetch gives.
    struct Prepared {
        HttpRequest request;
        std::string address; // as asked for
        int number = 0;      // the "?N" appended
    };
    Prepared Prepare(const std::string &address) const;
    std::string Complete(const Prepared &prepared, const HttpResult &result, double seconds, Transcoding transcoding,
                         FetchReport *report = nullptr) const;

  private:
    struct Fetched;
    Fetched FetchBytes(const std::string &address) const;
    Fetched Collect(const Prepared &prepared, const HttpResult &result, double seconds) const;
    static std::string Transcode(Fetched fetched, Transcoding transcoding, FetchReport *report);

    FetchMode m_mode;
    CancelFlag m_cancel;
    SiteRequest m_site;
    bool m_post = false;
    std::string m_body;
    std::string m_contentType;
};
