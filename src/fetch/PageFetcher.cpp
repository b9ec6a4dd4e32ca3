#include "fetch/PageFetcher.h"

#include "fetch/HttpClient.h"
#include "fetch/PageCharset.h"
#include "fetch/PictureClient.h"
#include "text/AsciiCase.h"
#include "text/CodePage.h"

#include <chrono>
#include <mutex>
#include <random>

namespace
{

constexpr std::size_t kSingleReadBytes = 1000;
constexpr const char *kHttp10Agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
constexpr const char *kBrowserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; Trident/7.0; rv:11.0) like Gecko";

int RandomSuffix()
{
    static std::mutex mutex;
    static std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> range(1, 10000);
    std::lock_guard<std::mutex> lock(mutex);
    return range(generator);
}

std::string UpToZero(const std::string &bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// A UTF-8 byte-order mark is no character of the page, whatever the page is
// taken as afterwards.
std::string WithoutUtf8Mark(std::string text)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

// A redirect may carry the "?N" that was appended to the request along
// (".../book/1?N" -> ".../book/1/?N"); it is no part of the page's address.
std::string WithoutCacheSuffix(std::string address, int number)
{
    const std::string digits = std::to_string(number);
    for (const char *mark : {"?", "%3F", "%3f"}) {
        const std::string suffix = mark + digits;
        if (address.size() > suffix.size() && address.compare(address.size() - suffix.size(), suffix.size(), suffix) == 0) {
            address.resize(address.size() - suffix.size());
            break;
        }
    }
    return address;
}

// The request of one fetch mode: `pageAddress` as asked for, `requestAddress`
// the same with the "?N".
HttpRequest ModeRequest(FetchMode mode, const std::string &pageAddress, const std::string &requestAddress)
{
    HttpRequest request;
    request.followRedirects = true;
    // The system's internet library keeps the cookies a redirect sets.
    request.cookieEngine = true;
    switch (mode) {
    case FetchMode::SingleRead:
        // The address as the agent name and a single read into 1,000 blanks.
        request.url = requestAddress;
        request.userAgent = pageAddress;
        request.maxBodyBytes = kSingleReadBytes;
        request.stopAtLimit = true;
        break;
    case FetchMode::Http10:
        request.url = requestAddress;
        request.version = HttpVersion::Http10;
        request.userAgent = kHttp10Agent;
        request.headers = {"Accept: */*", "Pragma: no-cache"};
        break;
    case FetchMode::Browser:
        // A browser's request object sends the address as UTF-8.
        request.url = GbkToUtf8(requestAddress);
        request.userAgent = kBrowserAgent;
        request.headers = {"Accept: */*", "Accept-Language: zh-CN,zh;q=0.9,en;q=0.8"};
        break;
    }
    return request;
}

// The page's bytes as the mode reads them: a single read comes back padded
// with blanks to 1,000 bytes (a longer page cut); the other modes take the
// body of a transfer that succeeded.
std::string ModeBytes(FetchMode mode, const HttpResult &result)
{
    if (mode != FetchMode::SingleRead)
        return result.ok() ? std::string(result.body) : std::string();
    // A fetch that got no answer is no page of blanks.
    if (!result.ok() && result.body.empty())
        return {};
    std::string bytes(kSingleReadBytes, ' ');
    bytes.replace(0, result.body.size(), result.body);
    return bytes;
}

} // namespace

FetchMode FetchModeFromButtons(bool mode1, bool mode2, bool mode3)
{
    if (mode1)
        return FetchMode::SingleRead;
    if (mode2)
        return FetchMode::Http10;
    return mode3 ? FetchMode::Browser : FetchMode::Http10;
}

Transcoding TranscodingFromButtons(bool utf8, bool gbk, bool plain, bool automatic)
{
    if (utf8)
        return Transcoding::Utf8;
    if (gbk)
        return Transcoding::Gbk;
    if (plain)
        return Transcoding::Default;
    return automatic ? Transcoding::Auto : Transcoding::Default;
}

void PageFetcher::SetPostBody(std::string body, std::string contentType)
{
    m_post = true;
    m_body = std::move(body);
    m_contentType = std::move(contentType);
}

std::string PageFetcher::RequestAddress(const std::string &address, int number)
{
    return address + "?" + std::to_string(number);
}

struct PageFetcher::Fetched {
    std::string bytes; // the body (mode 1: the blank-filled buffer), not cut at a zero byte
    std::string contentType;
    FetchReport report;
};

PageFetcher::Prepared PageFetcher::Prepare(const std::string &address) const
{
    Prepared prepared;
    prepared.address = address;
    prepared.number = RandomSuffix();
    prepared.request = ModeRequest(m_mode, address, RequestAddress(address, prepared.number));
    // The source's own headers, cookies and proxy come last, over the mode's.
    ApplySiteRequest(m_site, prepared.request);
    if (m_post) {
        HttpRequest &request = prepared.request;
        request.method = "POST";
        request.body = m_body;
        std::erase_if(request.headers,
                      [](const std::string &line) { return AsciiLower(line.substr(0, 13)) == "content-type:"; });
        request.headers.push_back("Content-Type: " +
                                  (m_contentType.empty() ? std::string("application/x-www-form-urlencoded") : m_contentType));
    }
    if (m_cancel != nullptr)
        prepared.request.onProgress = [cancel = m_cancel] { return !cancel->load(); };
    return prepared;
}

PageFetcher::Fetched PageFetcher::Collect(const Prepared &prepared, const HttpResult &result, double seconds) const
{
    Fetched fetched;
    fetched.bytes = ModeBytes(m_mode, result);
    fetched.contentType = ContentTypeOf(result.rawHeaders);
    const int timeoutMs = prepared.request.timeoutMs > 0 ? prepared.request.timeoutMs : 30000;
    // Unredirected, the final address is the address itself, without the "?N".
    fetched.report = ReportFromHttpResult(GbkToUtf8(prepared.address), result, timeoutMs / 1000);
    if (result.redirectCount > 0)
        fetched.report.finalAddress = WithoutCacheSuffix(std::move(fetched.report.finalAddress), prepared.number);
    fetched.report.seconds = seconds;
    return fetched;
}

PageFetcher::Fetched PageFetcher::FetchBytes(const std::string &address) const
{
    if (m_cancel != nullptr && m_cancel->load()) {
        Fetched fetched;
        fetched.report.address = GbkToUtf8(address);
        fetched.report.host = UrlHost(fetched.report.address);
        fetched.report.error = FetchError::Cancelled;
        return fetched;
    }
    const Prepared prepared = Prepare(address);
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = HttpClient::Perform(prepared.request);
    return Collect(prepared, result, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

std::string PageFetcher::FetchRaw(const std::string &address, FetchReport *report) const
{
    Fetched fetched = FetchBytes(address);
    if (report != nullptr)
        *report = std::move(fetched.report);
    return UpToZero(fetched.bytes);
}

std::string PageFetcher::Fetch(const std::string &address, Transcoding transcoding, FetchReport *report) const
{
    return Transcode(FetchBytes(address), transcoding, report);
}

std::string PageFetcher::Complete(const Prepared &prepared, const HttpResult &result, double seconds,
                                  Transcoding transcoding, FetchReport *report) const
{
    return Transcode(Collect(prepared, result, seconds), transcoding, report);
}

std::string PageFetcher::Transcode(Fetched fetched, Transcoding transcoding, FetchReport *report)
{
    std::string text;
    std::string charset;
    std::string reason = kCharsetByUser;
    switch (transcoding) {
    case Transcoding::Utf8:
        text = GbkToUtf8(WithoutUtf8Mark(UpToZero(fetched.bytes)));
        charset = "GBK -> UTF-8";
        break;
    case Transcoding::Gbk:
        text = Utf8ToGbk(WithoutUtf8Mark(UpToZero(fetched.bytes)));
        charset = "UTF-8";
        break;
    case Transcoding::Default:
        text = WithoutUtf8Mark(UpToZero(fetched.bytes));
        charset = "GBK";
        break;
    case Transcoding::Auto: {
        DecodedPage page = DecodePage(fetched.bytes, fetched.contentType);
        text = std::move(page.text);
        charset = std::move(page.charset);
        reason = std::move(page.reason);
        break;
    }
    }
    if (report != nullptr) {
        *report = std::move(fetched.report);
        if (!fetched.bytes.empty()) {
            report->charset = std::move(charset);
            report->charsetReason = std::move(reason);
        }
    }
    return text;
}
