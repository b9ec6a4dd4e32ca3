#pragma once

#include "fetch/FetchReport.h"
#include "fetch/SiteRequest.h"
#include "fetch/UrlParts.h"
#include "text/ByteBuffer.h"

#include <optional>
#include <string>

// Everything PictureClient::Fetch takes besides the address, with the
// defaults that the program's own callers rely on. Texts are in the code page.
struct PictureParams {
    // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT;
    // anything else is GET.
    int method = 0;
    std::string bodyText; // sent when bodyBytes is empty
    // in/out. Not supplied (nullopt): the fetch keeps cookies that the server
    // sets along redirects by itself. Supplied, even empty: only these cookies
    // are sent, and the response's cookies are merged into them.
    std::optional<std::string> requestCookies;
    std::string responseCookies; // out: the response's cookies, or the merged ones
    std::string extraHeaders;    // in/out: CR LF separated lines; comes back as sent
    std::string responseHeaders; // out: status line and header lines, CR LF separated
    bool noRedirect = false;
    ByteBuffer bodyBytes; // in/out: for methods other than GET, filled from bodyText when empty
    std::string proxy;    // "host:port"; empty: a direct connection
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    bool normalizeHeaders = true;
    SiteRequest site;            // the source's own headers, cookies and proxy, applied last
    CancelFlag cancel = nullptr; // once set, a transfer in flight ends soon
    FetchReport report;          // out: what became of the fetch
};

// Fetches one address and hands back the response body as raw bytes,
// whatever the status code: the fetch path of pictures (work covers). It sets
// the headers "Accept: */*", "Referer: " + the address and
// "Accept-Language: zh-cn", asks for compressed bodies (decoding them),
// ignores certificate errors, follows redirects and never lets pending
// window events run. The report names where the picture came from after
// redirects. An address without a scheme counts
// as http://; one with another scheme (ftp, file, ...) is not fetched.
// Failures never throw: the result is then empty bytes (or the bytes read
// before a transfer broke off).
class PictureClient
{
  public:
    static ByteBuffer Fetch(const std::string &url);
    static ByteBuffer Fetch(const std::string &url, PictureParams &params);
};

