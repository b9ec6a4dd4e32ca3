/*
 * Fetches a resource's raw bytes with options the caller sets in PictureParams. It checks the
 * address and the cancel flag, rebuilds the URL with an explicit port, and builds the method,
 * agent, headers, cookies and body from those params before HttpClient runs the request. Results
 * flow back through the same params: the report is reset at the start and refilled after the
 * transfer, and the response headers and collected Set-Cookie values are stored. The params are
 * changed in place (extraHeaders gains defaults and cookies, bodyBytes may take bodyText), so a
 * PictureParams reused for another fetch carries those changes along.
 */
#include "fetch/PictureClient.h"
#include "fetch/UrlParts.h"

#include "fetch/CookieUtils.h"
#include "fetch/HeaderUtils.h"
#include "fetch/CurlUrl.h"
#include "fetch/HttpClient.h"
#include "text/AsciiCase.h"
#include "text/CodePage.h"
#include "text/GbkText.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{

constexpr const char *kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

const char *Verb(int method)
{
    static const char *const verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    // Methods 0 to 7 index the verb table; any other value, such as 9, gives "GET".
    return (method >= 0 && method <= 7) ? verbs[method] : "GET";
}

bool ContainsNoCase(const std::string &text, const std::string &marker)
{
    return FindGbk(text, marker, 0, true) != std::string::npos;
}

bool StartsWithNoCase(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == AsciiLower(prefix);
}

std::string TrimSpaces(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The agent a User-Agent line names; the default one when there is no such
// line or its value is empty.
std::string AgentOf(const std::string &headers)
{
    if (!ContainsNoCase(headers, "User-Agent:"))
        return kDefaultAgent;
    // The appended "\r\n" gives a User-Agent on the last line an end marker for TextBetween.
    const std::string agent = TrimSpaces(TextBetween(headers + "\r\n", "User-Agent:", "\r\n"));
    return agent.empty() ? std::string(kDefaultAgent) : agent;
}

void AddDefaultHeaders(std::string &headers, const std::string &url, int method)
{
    // Starting empty headers with an Accept line lets every later addition begin with "\r\n"
    // without leaving a blank first line.
    if (headers.empty())
        headers = "Accept: */*";
    if (!ContainsNoCase(headers, "Accept:"))
        headers += "\r\nAccept: */*";
    if (!ContainsNoCase(headers, "Referer:"))
        headers += "\r\nReferer: " + url;
    if (!ContainsNoCase(headers, "Accept-Language:"))
        headers += "\r\nAccept-Language: zh-cn";
    // Only method 1 (POST) gets a default form Content-Type.
    if (method == 1 && !ContainsNoCase(headers, "Content-Type:"))
        headers += "\r\nContent-Type: application/x-www-form-urlencoded";
}

std::string RemoveAllNoCase(std::string text, const std::string &marker)
{
    // The search resumes where the text was erased, because the rest of the text has shifted left
    // onto that position.
    for (std::size_t at = FindGbk(text, marker, 0, true); at != std::string::npos; at = FindGbk(text, marker, at, true))
        text.erase(at, marker.size());
    return text;
}

std::string CollectCookies(const std::string &rawHeaders)
{
    std::string cookies;
    for (const std::string &line : SplitGbk(rawHeaders, "\r\n")) {
        // Only lines whose name before ": " is spelled exactly "Set-Cookie" count.
        if (TextBefore(line, ": ") != "Set-Cookie")
            continue;
        // Attributes are dropped: "Set-Cookie: a=1; Path=/" keeps only "a=1".
        const std::string value = line.find(';') != std::string::npos ? TextBetween(line, "Set-Cookie:", ";")
                                                                      : RemoveAllNoCase(line, "Set-Cookie:");
        cookies += TrimSpaces(value) + "; ";
    }
    // Drops the trailing separator, so "a=1; b=2; " becomes "a=1; b=2".
    if (cookies.size() >= 2)
        cookies.resize(cookies.size() - 2);
    return cookies;
}

} // namespace

ByteBuffer PictureClient::Fetch(const std::string &url)
{
    PictureParams params;
    return Fetch(url, params);
}

ByteBuffer PictureClient::Fetch(const std::string &url, PictureParams &params)
{
    if (params.normalizeHeaders)
        params.extraHeaders = NormalizeHeaderNames(params.extraHeaders);
    // An out-of-range method is treated as GET for the verb, the default headers and the body
    // alike.
    const int method = (params.method >= 0 && params.method <= 7) ? params.method : 0;
    const UrlParts parts = CrackUrl(url);
    // The report is filled before validation, so a refused or cancelled fetch still names its
    // address and host.
    params.report = FetchReport{};
    params.report.address = GbkToUtf8(url);
    params.report.host = parts.host;
    params.report.timeoutSeconds = 30;
    if (!parts.valid || parts.host.empty()) {
        params.report.error = FetchError::RefusedAddress;
        return {};
    }
    if (params.cancel != nullptr && params.cancel->load()) {
        params.report.error = FetchError::Cancelled;
        return {};
    }

    HttpRequest request;
    request.url = std::string(parts.secure ? "https://" : "http://") + parts.host + ":" + std::to_string(UrlPort(url)) +
                  parts.pathAndQuery;
    request.method = Verb(method);
    request.userAgent = AgentOf(params.extraHeaders);
    request.proxy = params.proxy;
    request.followRedirects = !params.noRedirect;
    // Without cookies of the caller's own, the fetch keeps what the server
    // sets along its redirects, as a browser would.
    request.cookieEngine = !params.requestCookies.has_value();

    if (params.addDefaultHeaders)
        AddDefaultHeaders(params.extraHeaders, url, method);
    // Caller cookies may be a whole "Cookie:" line or just the values, which then get that name
    // added.
    if (params.requestCookies && !params.requestCookies->empty()) {
        const std::string &cookies = *params.requestCookies;
        params.extraHeaders +=
            cookies.find("Cookie:") != std::string::npos ? "\r\n" + cookies : "\r\nCookie: " + cookies;
    }
    // The agent goes out as the session's own User-Agent line, once.
    for (const std::string &line : SplitGbk(params.extraHeaders, "\r\n")) {
        // The agent already travels in request.userAgent, so the User-Agent line is kept out of
        // the headers.
        if (!StartsWithNoCase(line, "User-Agent:"))
            request.headers.push_back(line);
    }
    // Only non-GET methods send a body, and bodyText is copied into bodyBytes when bodyBytes is
    // empty.
    if (method != 0) {
        if (params.bodyBytes.empty())
            params.bodyBytes = params.bodyText;
        request.body = params.bodyBytes;
    }

    if (params.cancel != nullptr) {
        const CancelFlag cancel = params.cancel;
        request.onProgress = [cancel] { return !cancel->load(); };
    }

    // The site's settings are applied last, over everything built above.
    ApplySiteRequest(params.site, request);

    const auto start = std::chrono::steady_clock::now();
    HttpResult result = HttpClient::Perform(request);
    // The report is rebuilt from the result, so the earlier timeout of 30 seconds is replaced by
    // the request's own.
    params.report = ReportFromHttpResult(GbkToUtf8(url), result, request.timeoutMs / 1000);
    params.report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only address and setup failures return nothing and leave the response headers and cookies as
    // they were; other failures still hand back whatever body arrived.
    if (result.failure == HttpFailure::BadAddress || result.failure == HttpFailure::Setup)
        return {};
    params.responseHeaders = result.rawHeaders;
    params.responseCookies = CollectCookies(result.rawHeaders);
    if (params.mergeCookies && params.requestCookies)
        params.responseCookies = MergeCookies(*params.requestCookies, params.responseCookies);
    return std::move(result.body);
}
