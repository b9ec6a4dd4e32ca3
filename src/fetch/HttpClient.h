#pragma once

#include "text/ByteBuffer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CookieJar;

// The one shape of every HTTP call in Quillora: a request value goes in, a
// result value comes out. The three fetch engines are thin layers that fill
// an HttpRequest the way their clients behave and read what they need from
// the HttpResult. The rules that guard every request live here, once:
//   - only http:// and https:// addresses, also for redirects;
//   - a size limit on the body, so that a huge or endless page cannot
//     exhaust memory (applied to the decoded bytes, so a gzip bomb is cut too);
//   - time-outs on connecting and on every wait for data, and an overall
//     limit per page, so a server that drips bytes cannot hold a fetch;
//   - a bounded number of redirects, followed only when asked;
//   - a bounded response header block (bytes and lines);
//   - no proxy unless one is named, or the request asks for the
//     environment's (http_proxy, https_proxy, no_proxy);
//   - each call of Perform uses its own connection and keeps nothing
//     afterwards (HttpTransfer lets a multi handle share connections).
// Errors come back as values; Perform never throws.

enum class HttpVersion { Http10, Http11 };

// Where a request that failed stopped. Engines map these onto their own
// failure reports.
enum class HttpFailure {
    None,
    BadAddress, // not an address, or a scheme other than http/https
    Setup,      // the transfer could not be set up
    Resolve,    // the host name did not resolve
    Connect,    // no connection (refused, unreachable, TLS handshake, time-out)
    Send,       // the request could not be sent
    NoResponse, // connected, but no response headers arrived (time-out, closed)
    Receive,    // the body broke off after the headers; the bytes so far are kept
    TooLarge,   // the body passed maxBodyBytes; the first maxBodyBytes are kept
    Aborted,    // the progress callback asked to stop
    TooManyRedirects, // more redirects than maxRedirects (a loop, most often)
    RefusedRedirect,  // a redirect to a scheme other than http/https (file:, ftp:, data: ...)
    HeaderTooLarge,   // the response's header block passed its limit (bytes or lines)
};

inline constexpr std::size_t kDefaultMaxBodyBytes = 64u * 1024u * 1024u;
inline constexpr int kDefaultPageTimeLimitMs = 120 * 1000;

struct HttpRequest {
    // Spaces and bytes from 0x80 on are percent-encoded before sending, so a
    // caller passes the address as its page spelled it.
    std::string url;
    std::string method = "GET"; // any verb; "HEAD" asks for no body
    // "Name: value" lines, sent in this order (after the Host line). Lines
    // without ":" or holding CR or LF are dropped. libcurl's own Accept,
    // Content-Type and Expect lines are never added: a request carries only
    // the lines given here, and an Accept-Encoding line (see acceptEncoding)
    // when they have none.
    std::vector<std::string> headers;
    ByteBuffer body; // sent when not empty (never with HEAD); POST always sends its length
    HttpVersion version = HttpVersion::Http11;
    bool followRedirects = false;
    int maxRedirects = 10;
    // Connecting (resolve, TCP, TLS) may take this long, and so may every
    // wait for the next bytes afterwards. A page that keeps arriving is never
    // cut by this limit. 0 or less means 30 seconds.
    int timeoutMs = 30000;
    // The whole transfer, from connecting to the last byte, may take at most
    // this long; a page still arriving then ends as a time-out. 0 or less:
    // no overall limit.
    int totalTimeoutMs = kDefaultPageTimeLimitMs;
    // "host:port" or "scheme://[user:password@]host:port"; empty: a direct
    // connection, or the environment's proxy with proxyFromEnvironment.
    std::string proxy;
    bool proxyFromEnvironment = false;
    std::string proxyUser;
    std::string proxyPassword;
    std::string userName; // basic authentication, sent with the request
    std::string password;
    std::string userAgent; // empty: only a User-Agent line of `headers`
    // The content codings asked for when `headers` carry no Accept-Encoding
    // line of their own: empty asks for every coding libcurl can decode
    // (AcceptedEncodings()). Whatever was asked, and also when nothing was, a
    // compressed body is decoded, so a site that compresses unasked still
    // gives text.
    std::string acceptEncoding;
    // false: nothing is asked for and the body is kept as sent, compressed
    // or not. Perform turns it off by itself for a second try when a
    // response named a coding libcurl does not know (a browser shows such a
    // body as it came).
    bool decodeContent = true;
    bool cookieEngine = false;  // cookies set during the call go along on its redirects
    // Cookies kept across calls (CookieJar.h): the jar's cookies for the
    // address go along as a Cookie line (joined to one of `headers`), and
    // every Set-Cookie of the answers, redirects included, goes into the jar
    // for the host that sent it. Null: nothing is kept.
    std::shared_ptr<CookieJar> cookieJar;
    bool verifyCertificates = false;
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    // true: reaching maxBodyBytes ends the transfer as a success holding the
    // first maxBodyBytes (a single bounded read); false: it is TooLarge.
    bool stopAtLimit = false;
    // Called now and then while the transfer runs (also while it waits for
    // the peer). Return false to abort the request (HttpFailure::Aborted).
    std::function<bool()> onProgress;
};

struct HttpResult {
    HttpFailure failure = HttpFailure::None;
    int curlCode = 0;        // CURLcode of the transfer
    std::string curlMessage; // libcurl's explanation, for diagnostics
    long status = 0;         // status code of the final response, 0 without one
    std::string statusText;  // code and reason of the final status line: "200 OK"
    // The final response's header block as received: status line and header
    // lines each ended by CR LF, then the empty line. Empty without a response.
    std::string rawHeaders;
    ByteBuffer body;
    bool headersReceived = false; // a complete response header block arrived
    // The limit (ms) that ended the transfer when it timed out (curlCode 28):
    // the wait for data or the overall limit (then `overallLimit`). 0 otherwise.
    int timeLimitMs = 0;
    bool overallLimit = false;
    // The address the last request went to after following redirects
    // (percent-encoded, as libcurl sent it); empty when no request went out.
    std::string effectiveUrl;
    int redirectCount = 0; // redirects followed on the way there
    // The last request's request line and header lines as sent (at most
    // 16 KB); a Proxy-Authorization line shows no credentials.
    std::string sentHeaders;
    // The response named a content coding libcurl cannot decode
    // ("Content-Encoding: utf-8"); the transfer failed for it.
    bool unknownContentCoding = false;

    bool ok() const { return failure == HttpFailure::None; }
};

class HttpClient
{
  public:
    static HttpResult Perform(const HttpRequest &request);
    // True when Perform would accept the address (an http or https URL).
    static bool IsHttpAddress(const std::string &url);
    // Every content coding this libcurl decodes, as an Accept-Encoding value
    // ("deflate, gzip, br, zstd"): what a request asks for by default.
    static const std::string &AcceptedEncodings();
};

// One request, prepared exactly as Perform prepares it, for a caller that
// runs many transfers itself on a libcurl multi handle (which then reuses
// connections between them):
//
//   HttpTransfer transfer(request);
//   if (CURL *easy = static_cast<CURL *>(transfer.EasyHandle()))
//       curl_multi_add_handle(multi, easy);      // ... until CURLMSG_DONE:
//   curl_multi_remove_handle(multi, easy); transfer.Finish(message->data.result);
//   use(transfer.result());
//
// The object owns the easy handle and must outlive its time in the multi
// handle; it cannot be copied or moved.
class HttpTransfer
{
  public:
    explicit HttpTransfer(HttpRequest request);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer &) = delete;
    HttpTransfer &operator=(const HttpTransfer &) = delete;

    // The prepared easy handle (a CURL *); null when the request was refused
    // before any connection, and result() already says why.
    void *EasyHandle() const;
    // Reads the outcome once the transfer has ended with libcurl's `code`.
    void Finish(int curlCode);
    const HttpResult &result() const;
    HttpResult &result();
    const HttpRequest &request() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
