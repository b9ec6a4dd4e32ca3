#pragma once

#include "fetch/HttpClient.h"
#include "platform/CancelFlag.h"

#include <atomic>
#include <cstddef>
#include <string>

// Why a fetch gave no usable page, in terms a person can act on. Shared by
// the window's messages, the debug window, the download's per-chapter
// outcomes and the command line.
enum class FetchError {
    None,
    RefusedAddress, // not an http/https address (javascript:, file:, garbage)
    CannotConnect,  // host unknown, connection refused or reset before a response
    TimedOut,       // no answer in time, or the page took longer than its limit
    HttpStatus,     // the server answered with a status of 400 or more
    EmptyPage,      // fetched, but nothing came
    Broken,         // the body broke off (the bytes so far are not trusted)
    TooLarge,       // the body passed the size limit
    Cancelled,      // the user stopped it
    TooManyRedirects, // redirects without end (a loop), or more than allowed
    RefusedRedirect,  // a redirect to file:, ftp:, data: or another scheme that is not fetched
    HeaderTooLarge,   // the answer's header block was too large to be a page's
};

// Which limit ended a fetch that timed out.
enum class TimeLimit {
    Unknown,
    Idle,    // no bytes (or no connection) for that long
    Overall, // the page as a whole took longer than its limit
};

// What became of one fetch: for messages, the debug window and the download.
struct FetchReport {
    std::string address;  // as requested (UTF-8, as every engine writes it)
    // Where the page came from in the end: `address` when no redirect was
    // followed, else the address of the last request (as libcurl sent it,
    // percent-encoded). Relative links of the page resolve against it.
    // Empty when no request went out.
    std::string finalAddress;
    FetchError error = FetchError::None;
    long httpStatus = 0;  // the final response's status, 0 without a response
    std::string host;     // the host asked, for "cannot connect to HOST"
    std::string detail;   // libcurl's explanation, for diagnostics (English)
    int timeoutSeconds = 0; // the limit that ran out, for "timed out after N s"
    TimeLimit timeLimit = TimeLimit::Unknown; // which one it was
    std::size_t bytes = 0;  // body bytes received
    std::string charset;       // the charset the text was decoded from ("" when not decoded)
    std::string charsetReason; // why: "byte-order mark", "Content-Type", "meta", "detected", "default", "user"
    double seconds = 0;        // time taken
    int retryAfterSeconds = -1; // Retry-After of a 429/503, -1 without one
    // The request line and header lines of the last request sent (CR LF
    // separated), credentials of a proxy left out: what the debug window
    // shows of what a source's settings made of the request.
    std::string sentHeaders;

    bool ok() const { return error == FetchError::None; }
};

// Fills error, httpStatus, host, detail, bytes and finalAddress from a transfer's result.
// A status of 400 or more is an HttpStatus error; an empty 2xx/3xx body is
// EmptyPage. A time-out names the limit that ended it (timeLimit and
// timeoutSeconds, rounded up); `timeoutSeconds` is the one a result that
// does not say stands for.
FetchReport ReportFromHttpResult(const std::string &address, const HttpResult &result, int timeoutSeconds);

// True when the fetch ended somewhere else than it was asked to.
inline bool Redirected(const FetchReport &report)
{
    return !report.finalAddress.empty() && report.finalAddress != report.address;
}

// One line saying what failed: "无法连接到 HOST", "超时（30 秒没有收到数据）",
// "HTTP 404", ... (UTF-8) and its English twin for the command line: "cannot
// connect to HOST", "timed out: no data for 30 s", "timed out: the page took
// longer than its limit of 120 s", "HTTP 404", "too many redirects", "refused
// address".
std::string FetchErrorTextZh(const FetchReport &report);
std::string FetchErrorTextEn(const FetchReport &report);

