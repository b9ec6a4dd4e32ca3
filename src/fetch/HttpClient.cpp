#include "fetch/HttpClient.h"

#include "fetch/CookieJar.h"
#include "fetch/CurlUrl.h"
#include "text/AsciiCase.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 30000;
// A header block larger than this is no page's: the peer is misbehaving.
// (Below libcurl's own limit, so that the fault is named as ours.)
constexpr std::size_t kMaxHeaderBytes = 256u * 1024u;
constexpr std::size_t kMaxHeaderLines = 1000;

struct CurlDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

// What the callbacks of one transfer share.
struct Transfer {
    const HttpRequest &request;
    HttpResult &result;
    int idleTimeoutMs = 0;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastCount = 0;
    bool limitHit = false;
    bool headersTooLarge = false;
    std::size_t headerLines = 0; // of the response being read
    bool timedOut = false;
    bool userAborted = false;
    CURL *curl = nullptr;
    std::string sentHeaders{};
    // Set-Cookie values with the address that sent them, for the jar.
    std::vector<std::pair<std::string, std::string>> setCookies{};
};

bool StartsWithNoCase(const std::string &text, const std::string &prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

bool EndsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Parses and percent-encodes the address. Empty when it is no http(s) address.
std::string CheckedUrl(const std::string &address, std::string &host)
{
    if (address.empty() || address.find('\0') != std::string::npos)
        return {};
    CurlUrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                             CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    const std::string scheme = AsciiLower(CurlUrlPart(url.get(), CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return {};
    host = AsciiLower(CurlUrlPart(url.get(), CURLUPART_HOST));
    return CurlUrlPart(url.get(), CURLUPART_URL);
}

// Names under the reserved top-level domain "invalid" never resolve; they are
// refused without asking a resolver, which might otherwise wait on a network.
bool IsReservedInvalidHost(const std::string &host)
{
    return host == "invalid" || EndsWith(host, ".invalid") || host == "invalid." || EndsWith(host, ".invalid.");
}

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    ByteBuffer &body = transfer->result.body;
    const std::size_t room = transfer->request.maxBodyBytes - std::min(transfer->request.maxBodyBytes, body.size());
    if (length > room) {
        body.append(data, room);
        transfer->limitHit = true;
        return 0; // ends the transfer
    }
    body.append(data, length);
    return length;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    HttpResult &result = transfer->result;
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new response begins (after a redirect or an interim 1xx answer):
        // only the final response's headers are kept.
        result.rawHeaders.clear();
        result.headersReceived = false;
    }
    if (StartsWithNoCase(line, "HTTP/"))
        transfer->headerLines = 0;
    if (result.rawHeaders.size() + line.size() + 2 > kMaxHeaderBytes || ++transfer->headerLines > kMaxHeaderLines) {
        transfer->headersTooLarge = true;
        return 0;
    }
    result.rawHeaders += line;
    result.rawHeaders += "\r\n";
    if (transfer->request.cookieJar && StartsWithNoCase(line, "Set-Cookie:")) {
        // The address of the request this answer belongs to (a redirect's
        // own, while following them).
        char *from = nullptr;
        curl_easy_getinfo(transfer->curl, CURLINFO_EFFECTIVE_URL, &from);
        if (from != nullptr)
            transfer->setCookies.emplace_back(from, line.substr(11));
    }
    if (line.empty()) {
        const std::size_t space = result.rawHeaders.find(' ');
        const bool interim = space != std::string::npos && result.rawHeaders.compare(space + 1, 1, "1") == 0;
        if (interim)
            result.rawHeaders.clear();
        else
            result.headersReceived = true;
    }
    return length;
}

// Keeps the header block of each request as it goes out; the last one stays.
int OnDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    constexpr size_t kMaxSentHeaders = 16 * 1024;
    if (type == CURLINFO_HEADER_OUT) {
        auto *transfer = static_cast<Transfer *>(user);
        transfer->sentHeaders.assign(data, std::min(size, kMaxSentHeaders));
    }
    return 0;
}

// A proxy's credentials never leave the transfer.
std::string WithoutProxyCredentials(const std::string &block)
{
    std::string shown;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find("\r\n", start);
        end = end == std::string::npos ? block.size() : end + 2;
        const std::string line = block.substr(start, end - start);
        shown += StartsWithNoCase(line, "Proxy-Authorization:") ? "Proxy-Authorization: ***\r\n" : line;
        start = end;
    }
    return shown;
}

int OnProgress(void *user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
{
    (void)dltotal;
    (void)ultotal;
    auto *transfer = static_cast<Transfer *>(user);
    const Clock::time_point now = Clock::now();
    // Any byte moved in either direction restarts the wait.
    if (dlnow + ulnow != transfer->lastCount) {
        transfer->lastCount = dlnow + ulnow;
        transfer->lastActivity = now;
    } else if (now - transfer->lastActivity > std::chrono::milliseconds(transfer->idleTimeoutMs)) {
        transfer->timedOut = true;
        return 1;
    }
    if (transfer->request.onProgress && !transfer->request.onProgress()) {
        transfer->userAborted = true;
        return 1;
    }
    return 0;
}

std::string StatusTextOf(const std::string &rawHeaders)
{
    const std::string firstLine = rawHeaders.substr(0, rawHeaders.find("\r\n"));
    const std::size_t space = firstLine.find(' ');
    return space == std::string::npos ? std::string() : firstLine.substr(space + 1);
}

bool HasHeaderNamed(const std::vector<std::string> &lines, const std::string &name)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return StartsWithNoCase(line, name + ":"); });
}

HeaderList BuildHeaderList(const HttpRequest &request)
{
    curl_slist *list = nullptr;
    auto add = [&list](const std::string &line) {
        if (curl_slist *grown = curl_slist_append(list, line.c_str()))
            list = grown;
    };
    for (const std::string &line : request.headers) {
        if (line.find(':') == std::string::npos || line.find_first_of("\r\n") != std::string::npos ||
            line.find('\0') != std::string::npos)
            continue;
        // libcurl reads "Name:" with nothing after it as "drop this header";
        // "Name;" is how it sends a header with an empty value.
        const std::size_t colon = line.find(':');
        if (line.find_first_not_of(" \t", colon + 1) == std::string::npos)
            add(line.substr(0, colon) + ";");
        else
            add(line);
    }
    // libcurl would add these on its own; a request carries only our lines.
    for (const char *name : {"Accept", "Content-Type", "Expect"}) {
        if (!HasHeaderNamed(request.headers, name))
            add(std::string(name) + ":");
    }
    return HeaderList(list);
}

// The jar's cookies for `url` join the request's own Cookie line (or make
// one). libcurl drops a Cookie line it was given when a redirect leads to
// another host or port, so they never reach a host that did not set them.
void AddJarCookies(HttpRequest &request, const std::string &url)
{
    const std::string cookies = request.cookieJar->CookieHeaderFor(url);
    if (cookies.empty())
        return;
    for (std::string &line : request.headers) {
        if (StartsWithNoCase(line, "Cookie:")) {
            line += "; " + cookies;
            return;
        }
    }
    request.headers.push_back("Cookie: " + cookies);
}

void SetMethodAndBody(CURL *curl, const HttpRequest &request)
{
    const std::string &method = request.method;
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        return;
    }
    const bool get = method.empty() || method == "GET";
    if (get && request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, get ? "GET" : method.c_str());
    if (method == "POST" || !request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
}

void SetConnection(CURL *curl, const HttpRequest &request, int timeoutMs)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                     request.version == HttpVersion::Http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
    const long verify = request.verifyCertificates ? 1L : 0L;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.verifyCertificates ? 2L : 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
    curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, request.verifyCertificates ? 2L : 0L);
    // An explicit proxy setting (also the empty one) keeps libcurl from
    // reading http_proxy and friends from the environment; leaving it unset
    // lets libcurl read them (and no_proxy) as curl itself does.
    if (!request.proxy.empty() || !request.proxyFromEnvironment) {
        curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_NOPROXY, request.proxy.empty() ? "*" : "");
    }
    if (!request.proxy.empty() && !request.proxyUser.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (!request.userName.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, request.userName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (!request.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    // Always set, so that a compressed body is decoded even when it was not
    // asked for. libcurl sends no Accept-Encoding line of its own when the
    // caller's header lines carry one.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, request.decodeContent ? request.acceptEncoding.c_str() : nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, request.decodeContent ? 1L : 0L);
    if (request.cookieEngine || request.cookieJar)
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
}

HttpFailure ByPhase(CURL *curl, const HttpResult &result)
{
    if (result.headersReceived)
        return HttpFailure::Receive;
    // A connection taken from the cache has no connect time of its own, but
    // the request went out on it.
    curl_off_t connectTime = 0;
    long requestBytes = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
    return connectTime > 0 || requestBytes > 0 ? HttpFailure::NoResponse : HttpFailure::Connect;
}

HttpFailure Classify(CURL *curl, CURLcode code, const Transfer &transfer)
{
    const HttpResult &result = transfer.result;
    switch (code) {
    case CURLE_OK:
        return HttpFailure::None;
    case CURLE_URL_MALFORMAT:
        return HttpFailure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpFailure::Resolve;
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::Connect;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The address asked for was checked to be http(s): only a redirect
        // can lead elsewhere.
        return HttpFailure::RefusedRedirect;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpFailure::TooManyRedirects;
    case CURLE_WRITE_ERROR:
        if (transfer.limitHit)
            return transfer.request.stopAtLimit ? HttpFailure::None : HttpFailure::TooLarge;
        return transfer.headersTooLarge ? HttpFailure::HeaderTooLarge : HttpFailure::Receive;
    case CURLE_ABORTED_BY_CALLBACK:
        return transfer.userAborted ? HttpFailure::Aborted : ByPhase(curl, result);
    case CURLE_SEND_ERROR:
        return result.headersReceived ? HttpFailure::Receive : HttpFailure::Send;
    default:
        return ByPhase(curl, result);
    }
}

} // namespace

struct HttpTransfer::State {
    explicit State(HttpRequest r) : request(std::move(r)), transfer{request, result, 0} {}

    HttpRequest request;
    HttpResult result;
    Transfer transfer;
    std::string url;
    HeaderList headers;
    CurlHandle curl;
    char errorText[CURL_ERROR_SIZE] = {};
    Clock::time_point started = Clock::now();
};

HttpTransfer::HttpTransfer(HttpRequest request) : m_state(std::make_unique<State>(std::move(request)))
{
    State &s = *m_state;
    HttpResult &result = s.result;
    std::string host;
    s.url = CheckedUrl(s.request.url, host);
    if (s.url.empty()) {
        result.failure = HttpFailure::BadAddress;
        result.curlCode = CURLE_URL_MALFORMAT;
        return;
    }
    if (IsReservedInvalidHost(host)) {
        result.failure = HttpFailure::Resolve;
        result.curlCode = CURLE_COULDNT_RESOLVE_HOST;
        return;
    }
    s.curl.reset(curl_easy_init());
    if (!s.curl) {
        result.failure = HttpFailure::Setup;
        result.curlCode = CURLE_FAILED_INIT;
        return;
    }
    if (s.request.cookieJar)
        AddJarCookies(s.request, s.url);
    const HttpRequest &request_ = s.request;
    const int timeoutMs = request_.timeoutMs > 0 ? request_.timeoutMs : kDefaultTimeoutMs;
    s.transfer.idleTimeoutMs = timeoutMs;
    s.headers = BuildHeaderList(request_);

    CURL *handle = s.curl.get();
    s.transfer.curl = handle;
    curl_easy_setopt(handle, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, s.errorText);
    SetConnection(handle, request_, timeoutMs);
    if (request_.totalTimeoutMs > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.totalTimeoutMs));
    SetMethodAndBody(handle, request_);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, s.headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &s.transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &s.transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &s.transfer);
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &s.transfer);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

HttpTransfer::~HttpTransfer() = default;

void *HttpTransfer::EasyHandle() const { return m_state->curl.get(); }

const HttpResult &HttpTransfer::result() const { return m_state->result; }

HttpResult &HttpTransfer::result() { return m_state->result; }

const HttpRequest &HttpTransfer::request() const { return m_state->request; }

void HttpTransfer::Finish(int curlCode)
{
    State &s = *m_state;
    if (!s.curl)
        return;
    CURL *handle = s.curl.get();
    HttpResult &result = s.result;
    const auto code = static_cast<CURLcode>(curlCode);
    result.curlCode = code;
    result.curlMessage = s.errorText[0] != '\0' ? std::string(s.errorText) : std::string(curl_easy_strerror(code));
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // libcurl runs two clocks: connecting (the wait limit), and the
        // whole transfer. Which one ran out shows in how long it took; its
        // own timings are no help here (a reused connection has no connect
        // time, and a failed transfer may have no total).
        const int total = s.request.totalTimeoutMs;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.started).count();
        const bool overall = total > 0 && (total <= s.transfer.idleTimeoutMs || took >= total);
        result.timeLimitMs = overall ? total : s.transfer.idleTimeoutMs;
        result.overallLimit = overall;
    }
    if (s.transfer.timedOut) {
        // Our own wait for the next bytes ran out: a time-out like libcurl's.
        // When the page's whole time was up as well (a wait as long as the
        // page's limit, or longer), that limit is the one to name.
        const int total = s.request.totalTimeoutMs;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.started).count();
        result.curlMessage = "no data within " + std::to_string(s.transfer.idleTimeoutMs) + " ms";
        result.curlCode = CURLE_OPERATION_TIMEDOUT;
        result.overallLimit = total > 0 && (total <= s.transfer.idleTimeoutMs || took >= total);
        result.timeLimitMs = result.overallLimit ? total : s.transfer.idleTimeoutMs;
    }
    if (s.transfer.headersTooLarge)
        result.curlMessage = "the response header block passed " + std::to_string(kMaxHeaderBytes / 1024) +
                             " KB or " + std::to_string(kMaxHeaderLines) + " lines";
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    result.unknownContentCoding = code == CURLE_BAD_CONTENT_ENCODING &&
                                  result.curlMessage.find("Unrecognized content encoding") != std::string::npos;
    char *effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
        result.effectiveUrl = effective;
    long redirects = 0;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
    result.redirectCount = static_cast<int>(redirects);
    result.statusText = StatusTextOf(result.rawHeaders);
    result.failure = Classify(handle, code, s.transfer);
    result.sentHeaders = WithoutProxyCredentials(s.transfer.sentHeaders);
    if (s.request.cookieJar) {
        for (const auto &[from, value] : s.transfer.setCookies)
            s.request.cookieJar->Take(from, value);
    }
}

bool HttpClient::IsHttpAddress(const std::string &url)
{
    std::string host;
    return !CheckedUrl(url, host).empty();
}

const std::string &HttpClient::AcceptedEncodings()
{
    // The list libcurl itself sends for an empty CURLOPT_ACCEPT_ENCODING.
    static const std::string list = [] {
        const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
        const int features = info != nullptr ? info->features : 0;
        std::string codings;
        auto add = [&codings](const char *coding) { codings += (codings.empty() ? "" : ", ") + std::string(coding); };
        if (features & CURL_VERSION_LIBZ) {
            add("deflate");
            add("gzip");
        }
        if (features & CURL_VERSION_BROTLI)
            add("br");
        if (features & CURL_VERSION_ZSTD)
            add("zstd");
        return codings.empty() ? std::string("identity") : codings;
    }();
    return list;
}

HttpResult HttpClient::Perform(const HttpRequest &request)
{
    HttpTransfer transfer(request);
    if (auto *handle = static_cast<CURL *>(transfer.EasyHandle()))
        transfer.Finish(curl_easy_perform(handle));
    // A coding nobody can decode (a server that writes its charset there):
    // asked again, the body is taken as it comes, as a browser shows it.
    // Only for requests that may be repeated without harm.
    const bool repeatable = request.method.empty() || request.method == "GET" || request.method == "HEAD";
    if (transfer.result().unknownContentCoding && request.decodeContent && repeatable) {
        HttpRequest plain = request;
        plain.decodeContent = false;
        return Perform(plain);
    }
    return std::move(transfer.result());
}
