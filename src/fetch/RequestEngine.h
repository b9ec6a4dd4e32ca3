#pragma once

#include "fetch/FetchReport.h"
#include "fetch/SiteRequest.h"
#include "text/ByteBuffer.h"

#include <string>
#include <vector>


// Everything RequestEngine::Fetch takes besides the address, with the
// defaults that the program's own callers rely on. Texts are in the code
// page. Fields marked in/out or out are written back only on the paths that
// reach them; otherwise they keep what the caller put there.
struct RequestParams {
    // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT;
    // anything else is GET.
    int method = 0;
    std::string bodyText;        // sent when bodyBytes is empty
    std::string requestCookies;  // in/out: "a=1; b=2"; comes back merged
    std::string responseCookies; // in/out: the response's cookies are appended
    std::string extraHeaders;    // "Name: value" lines separated by CR LF
    std::string responseHeaders; // out: status line and header lines, CR LF separated
    bool noRedirect = false;
    std::string userName; // basic authentication at the server
    std::string password;
    std::string proxy; // "host:port"; empty: no proxy
    std::string proxyUser;
    std::string proxyPassword;
    int timeoutSeconds = 0;   // for every phase; 0 or less means 30 seconds
    std::string redirectUrl;  // out: value of the last "Location: " line
    std::string statusText;   // out: "200 OK", or the numbered failure message
    ByteBuffer responseBytes; // out: the whole body as received
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    ByteBuffer bodyBytes; // when not empty, sent instead of bodyText
    bool normalizeHeaders = true;
    // Once set, a transfer in flight ends soon (statusText 712, report
    // Cancelled). Null: never.
    CancelFlag cancel = nullptr;
    // The source's own headers, cookies and proxy, applied last.
    SiteRequest site;
    // out: what became of the fetch: the failure in plain terms, the status,
    // the host, the bytes, the charset the text was read as and why, the time.
    FetchReport report;
};

// The header lines a request of the engine carries when its caller gives no
// line of that name (addDefaultHeaders), without line ends: a browser's user
// agent, Accept, the codings libcurl decodes, Accept-Language and no-cache; a
// POST also names its form's Content-Type. A chapter page is asked for with
// exactly these, whichever engine fetches it.
std::vector<std::string> DefaultHeaderLines(bool post = false);

// Fetches one address and hands back the page as code-page text, decoded the
// way a browser decides the charset (DecodePage: byte-order mark, then the
// Content-Type charset, then a meta tag of the first 1,024 bytes, then GBK).
// The fetch path of tables of contents and chapters. Compressed pages are
// asked for (the default Accept-Encoding line names every coding libcurl
// decodes; a caller's own line replaces it) and decoded, asked or not; the
// report names where the page came from after redirects.
//
// Every call stands alone: its own connection, no cookie store, nothing kept.
// Failures never throw: the result is empty text and params.statusText holds
// a numbered message ("701 解析URL地址失败!" ... "713 读取数据失败!", in the
// code page). A broken read (713) still returns the bytes read so far.
class RequestEngine
{
  public:
    // The road the program uses: a GET with the default headers.
    std::string Fetch(const std::string &url);
    std::string Fetch(const std::string &url, RequestParams &params);

  private:
    // Status-independent reading of the response header lines: cookies and
    // the redirect address.
    static void ReadHeaderLines(const std::string &rawHeaders, RequestParams &params);
    // The body as code-page text in the charset the page is in.
    static std::string PageText(const HttpResult &result, FetchReport &report);
};
