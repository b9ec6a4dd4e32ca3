#include "fetch/HttpClient.h"
#include "fetch/RequestEngine.h"
#include "support/LocalServer.h"
#include "support/RawServer.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using Names = std::vector<std::string>;

const Names kDefaultNames = {"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control"};

RawServer Answering(std::string response)
{
    return RawServer([response](const ReceivedRequest &, RawConnection &peer) { peer.Send(response); });
}

std::string Gbk(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

TEST(RequestEngineTest, TheProgramsRoadSendsTheDefaultLinesInOrder)
{
    RawServer server = Answering(RawServer::Response("HTTP/1.1 200 OK", "<p>chapter</p>", {"X-One: 1"}));
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/book/1.html?page=2")), "<p>chapter</p>");

    ASSERT_EQ(server.Requests().size(), 1u);
    const ReceivedRequest request = server.Requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/book/1.html?page=2");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.HeaderNames(), kDefaultNames);
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
    EXPECT_EQ(request.Header("Accept"), "text/html, application/xhtml+xml, */*");
    // Compressed pages are asked for (and decoded): every coding libcurl knows.
    EXPECT_EQ(request.Header("Accept-Encoding"), HttpClient::AcceptedEncodings());
    EXPECT_NE(request.Header("Accept-Encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.Header("Cache-Control"), "no-cache");
}

struct RequestCase {
    const char *name;
    RequestParams params;
    const char *method;
    Names headerNames;
    std::vector<std::pair<const char *, const char *>> values;
    std::string body;
};

RequestParams With(void (*fill)(RequestParams &))
{
    RequestParams params;
    fill(params);
    return params;
}

TEST(RequestEngineTest, ParametersShapeTheRequest)
{
    const std::vector<RequestCase> cases = {
        {"post adds a content type",
         With([](RequestParams &p) {
             p.method = 1;
             p.bodyText = "k=v";
         }),
         "POST",
         {"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Content-Type", "Cache-Control",
          "Content-Length"},
         {{"Content-Type", "application/x-www-form-urlencoded"}},
         "k=v"},
        {"method 9 is a get", With([](RequestParams &p) { p.method = 9; }), "GET", kDefaultNames, {}, ""},
        {"method -1 is a get", With([](RequestParams &p) { p.method = -1; }), "GET", kDefaultNames, {}, ""},
        {"head", With([](RequestParams &p) { p.method = 2; }), "HEAD", kDefaultNames, {}, ""},
        {"put sends the bytes before the text",
         With([](RequestParams &p) {
             p.method = 3;
             p.bodyText = "text";
             p.bodyBytes = std::string("b\0b", 3);
         }),
         "PUT",
         {"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control", "Content-Length"},
         {},
         std::string("b\0b", 3)},
        {"a caller's agent in lower case replaces the default",
         With([](RequestParams &p) { p.extraHeaders = "user-agent: X"; }),
         "GET",
         kDefaultNames,
         {{"User-Agent", "X"}},
         ""},
        {"caller lines come first",
         With([](RequestParams &p) { p.extraHeaders = "x-requested-with: XMLHttpRequest\r\nreferer: http://a/"; }),
         "GET",
         {"Host", "X-Requested-With", "Referer", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language",
          "Cache-Control"},
         {{"X-Requested-With", "XMLHttpRequest"}},
         ""},
        {"cookies make the last line",
         With([](RequestParams &p) { p.requestCookies = "a=1; b=2"; }),
         "GET",
         {"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control", "Cookie"},
         {{"Cookie", "a=1; b=2"}},
         ""},
        {"a cookie text with its name is its own line",
         With([](RequestParams &p) { p.requestCookies = "Cookie: z=9"; }),
         "GET",
         {"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control", "Cookie"},
         {{"Cookie", "z=9"}},
         ""},
        {"a caller's cookie line wins",
         With([](RequestParams &p) {
             p.extraHeaders = "Cookie: q=1";
             p.requestCookies = "a=1";
         }),
         "GET",
         {"Host", "Cookie", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control"},
         {{"Cookie", "q=1"}},
         ""},
        {"keep-alive is dropped",
         With([](RequestParams &p) { p.extraHeaders = "connection: keep-alive"; }),
         "GET",
         kDefaultNames,
         {},
         ""},
        {"a keep-alive line that ends the text stays",
         With([](RequestParams &p) {
             p.addDefaultHeaders = false;
             p.extraHeaders = "connection: keep-alive";
         }),
         "GET",
         {"Host", "Accept-Encoding", "Connection"},
         {{"Connection", "keep-alive"}},
         ""},
        {"no default lines",
         With([](RequestParams &p) {
             p.addDefaultHeaders = false;
             p.extraHeaders = "x-a: 1";
         }),
         "GET",
         {"Host", "Accept-Encoding", "X-A"},
         {},
         ""},
        {"names kept as written",
         With([](RequestParams &p) {
             p.normalizeHeaders = false;
             p.extraHeaders = "x-a: 1";
         }),
         "GET",
         {"Host", "x-a", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control"},
         {},
         ""},
        {"server credentials go as basic authentication",
         With([](RequestParams &p) {
             p.userName = "reader";
             p.password = "secret";
         }),
         "GET",
         {"Host", "Authorization", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control"},
         {{"Authorization", "Basic cmVhZGVyOnNlY3JldA=="}},
         ""},
        {"a user name without password sends none",
         With([](RequestParams &p) { p.userName = "reader"; }),
         "GET",
         kDefaultNames,
         {},
         ""},
    };
    for (const RequestCase &c : cases) {
        RawServer server = Answering(RawServer::Response("HTTP/1.1 200 OK", "ok"));
        RequestParams params = c.params;
        RequestEngine().Fetch(server.Url("/p"), params);
        ASSERT_EQ(server.Requests().size(), 1u) << c.name;
        const ReceivedRequest request = server.Requests()[0];
        EXPECT_EQ(request.method, c.method) << c.name;
        EXPECT_EQ(request.HeaderNames(), c.headerNames) << c.name;
        for (const auto &[name, value] : c.values)
            EXPECT_EQ(request.Header(name), value) << c.name;
        EXPECT_EQ(request.body, c.body) << c.name;
    }
}

TEST(RequestEngineTest, ANamedProxyCarriesTheRequest)
{
    RawServer proxy = Answering(RawServer::Response("HTTP/1.1 200 OK", "via proxy"));
    RequestParams params;
    params.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    params.proxyUser = "p";
    params.proxyPassword = "q";
    EXPECT_EQ(RequestEngine().Fetch("http://pages.example/x?y=1", params), "via proxy");
    const ReceivedRequest request = proxy.Requests().at(0);
    EXPECT_EQ(request.target, "http://pages.example/x?y=1");
    EXPECT_EQ(request.Header("Proxy-Authorization"), "Basic cDpx");
}

TEST(RequestEngineTest, ASecureAddressIsTunnelledThroughTheProxy)
{
    // The proxy refuses the tunnel; what matters is that it was asked.
    RawServer proxy = Answering("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    RequestParams params;
    params.proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    EXPECT_EQ(RequestEngine().Fetch("https://pages.example/x", params), "");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].method, "CONNECT");
    EXPECT_EQ(proxy.Requests()[0].target, "pages.example:443");
}

TEST(RequestEngineTest, ATimeOutOfZeroOrLessWaitsLongerThanASecond)
{
    RawServer late([](const ReceivedRequest &, RawConnection &peer) {
        peer.Wait(1300);
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", "late page"));
    });
    for (int seconds : {0, -3}) {
        RequestParams params;
        params.timeoutSeconds = seconds;
        EXPECT_EQ(RequestEngine().Fetch(late.Url("/"), params), "late page") << seconds;
        EXPECT_EQ(params.statusText, "200 OK") << seconds;
    }
}

// A login page that sets a cookie and redirects to a page that shows the
// cookies it was sent.
RawServer LoginSite()
{
    return RawServer([](const ReceivedRequest &request, RawConnection &peer) {
        if (request.target == "/login") {
            peer.Send(RawServer::Response("HTTP/1.1 302 Found", "", {"Location: /home", "Set-Cookie: sid=42; path=/"}));
            return;
        }
        std::string cookies;
        for (const auto &[name, value] : request.headers) {
            if (name == "Cookie")
                cookies += "[" + value + "]";
        }
        peer.Send(RawServer::Response("HTTP/1.1 200 OK", cookies));
    });
}

TEST(RequestEngineTest, CookiesSetAlongARedirectGoOnlyWithTheCallersOwn)
{
    struct Case {
        const char *requestCookies;
        const char *page;
    } const cases[] = {
        // No cookies of the caller's: the automatic cookie handling is off.
        {"", ""},
        // The stack's own cookie line comes before the caller's.
        {"a=1", "[sid=42][a=1]"},
    };
    for (const Case &c : cases) {
        RawServer site = LoginSite();
        RequestParams params;
        params.requestCookies = c.requestCookies;
        EXPECT_EQ(RequestEngine().Fetch(site.Url("/login"), params), c.page) << c.requestCookies;
    }
}

TEST(RequestEngineTest, ProxyVariablesOfTheEnvironmentAreIgnored)
{
    RawServer server = Answering(RawServer::Response("HTTP/1.1 200 OK", "direct"));
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort());
    ::setenv("http_proxy", deadProxy.c_str(), 1);
    ::setenv("HTTPS_PROXY", deadProxy.c_str(), 1);
    ::setenv("ALL_PROXY", deadProxy.c_str(), 1);
    const std::string page = RequestEngine().Fetch(server.Url("/"));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(page, "direct");
}

TEST(RequestEngineTest, BodiesComeBackByteForByte)
{
    std::string big(10 * 1024 * 1024 + 123, 'a');
    for (std::size_t i = 0; i < big.size(); i += 4093)
        big[i] = static_cast<char>('b' + i % 20);
    const std::string withZero("head\0tail", 9);
    LocalServer server;
    server.Serve("/big", big, "text/plain");
    server.Serve("/zero", withZero, "text/plain");
    server.Route("GET", "/chunked", [](const httplib::Request &, httplib::Response &response) {
        response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
            if (offset < 3000) {
                const std::string piece(1000, static_cast<char>('x' + offset / 1000));
                sink.write(piece.data(), piece.size());
            } else {
                sink.done();
            }
            return true;
        });
    });
    ASSERT_TRUE(server.Start());

    RequestParams params;
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/big"), params), big);
    EXPECT_EQ(params.responseBytes.size(), big.size());
    EXPECT_EQ(params.statusText, "200 OK");

    RequestParams zero;
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/zero"), zero), "head");
    EXPECT_EQ(zero.responseBytes, withZero);

    EXPECT_EQ(RequestEngine().Fetch(server.Url("/chunked")),
              std::string(1000, 'x') + std::string(1000, 'y') + std::string(1000, 'z'));
}

TEST(RequestEngineTest, ErrorStatusesAndRedirects)
{
    LocalServer server;
    for (int status : {404, 500}) {
        server.Route("GET", "/" + std::to_string(status), [status](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content("error page " + std::to_string(status), "text/html");
        });
    }
    server.Route("GET", "/old", [](const httplib::Request &, httplib::Response &response) {
        response.status = 302;
        response.set_header("Location", "/next");
        response.set_content("moved away", "text/html");
    });
    server.Serve("/next", "new place");
    ASSERT_TRUE(server.Start());

    RequestParams missing;
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/404"), missing), "error page 404");
    EXPECT_EQ(missing.statusText, "404 Not Found");
    RequestParams broken;
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/500"), broken), "error page 500");
    EXPECT_EQ(broken.statusText, "500 Internal Server Error");

    RequestParams stay;
    stay.noRedirect = true;
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/old"), stay), "moved away");
    EXPECT_EQ(stay.redirectUrl, "/next");
    EXPECT_EQ(stay.statusText, "302 Found");

    RequestParams follow;
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/old"), follow), "new place");
    EXPECT_EQ(follow.redirectUrl, "");
    EXPECT_EQ(follow.responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

TEST(RequestEngineTest, SetCookieLinesAreCollectedAndMerged)
{
    const std::string response = RawServer::Response(
        "HTTP/1.1 200 OK", "ok", {"Set-Cookie: sid=1; path=/", "Set-Cookie: x=2", "set-cookie: lower=3"});
    {
        RawServer server = Answering(response);
        RequestParams params;
        RequestEngine().Fetch(server.Url("/"), params);
        EXPECT_EQ(params.responseCookies, "sid=1; x=2");
        EXPECT_EQ(params.requestCookies, "");
    }
    {
        RawServer server = Answering(response);
        RequestParams params;
        params.responseCookies = "old=0";
        params.mergeCookies = false;
        params.requestCookies = "a=1";
        RequestEngine().Fetch(server.Url("/"), params);
        // Appended as further items, not glued to the last one.
        EXPECT_EQ(params.responseCookies, "old=0; sid=1; x=2");
        EXPECT_EQ(params.requestCookies, "a=1");
    }
    {
        RawServer server = Answering(response);
        RequestParams params;
        params.requestCookies = "x=0; a=1";
        RequestEngine().Fetch(server.Url("/"), params);
        EXPECT_EQ(params.responseCookies, "sid=1; x=2; a=1");
        EXPECT_EQ(params.requestCookies, "sid=1; x=2; a=1");
    }
}

TEST(RequestEngineTest, SelfSignedHttpsIsAccepted)
{
    LocalServer server(LocalServer::Https);
    server.Serve("/toc", "<ul>toc</ul>");
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(RequestEngine().Fetch(server.Url("/toc")), "<ul>toc</ul>");
    EXPECT_EQ(server.LastRequest().target, "/toc");
}

struct FailureCase {
    const char *name;
    std::string url;
    RequestParams params;
    const char *message; // UTF-8
    std::string page;
    bool partial; // the read broke off: the bytes that came are the response
};

TEST(RequestEngineTest, FailuresGiveTheirNumberedMessage)
{
    RawServer silent([](const ReceivedRequest &, RawConnection &peer) { peer.Wait(4000); });
    RawServer halfBody([](const ReceivedRequest &, RawConnection &peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<p>first part");
    });
    RawServer stalling([](const ReceivedRequest &, RawConnection &peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<p>slow");
        peer.Wait(4000);
    });
    RawServer hangsUp([](const ReceivedRequest &, RawConnection &) {});
    RawServer garbage = Answering("HELLO THERE\r\n\r\n");
    const std::string refused = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/";
    RequestParams oneSecond;
    oneSecond.timeoutSeconds = 1;
    RequestParams badHeader;
    badHeader.normalizeHeaders = false;
    badHeader.extraHeaders = "no colon here";

    const std::vector<FailureCase> cases = {
        {"empty address", "", {}, "701 解析URL地址失败!", "", false},
        {"no scheme", "www.site.com/a", {}, "701 解析URL地址失败!", "", false},
        {"other scheme", "ftp://127.0.0.1/a", {}, "701 解析URL地址失败!", "", false},
        {"refused port", refused, {}, "703 创建WinHttp连接失败!", "", false},
        {"unknown host", "http://no-such-host.invalid/x", {}, "703 创建WinHttp连接失败!", "", false},
        {"a line that is no header", "http://127.0.0.1:1/", badHeader, "710 设置协议头失败!", "", false},
        {"no answer within the time-out", silent.Url("/"), oneSecond, "712 服务器未响应!", "", false},
        {"closed without an answer", hangsUp.Url("/"), {}, "712 服务器未响应!", "", false},
        {"no HTTP answer", garbage.Url("/"), {}, "712 服务器未响应!", "", false},
        {"closed mid-body", halfBody.Url("/"), {}, "713 读取数据失败!", "<p>first part", true},
        {"stalled mid-body", stalling.Url("/"), oneSecond, "713 读取数据失败!", "<p>slow", true},
    };
    for (const FailureCase &c : cases) {
        RequestParams params = c.params;
        params.responseBytes = "kept";
        EXPECT_EQ(RequestEngine().Fetch(c.url, params), c.page) << c.name;
        EXPECT_EQ(params.statusText, Gbk(c.message)) << c.name;
        EXPECT_EQ(params.responseBytes, c.partial ? c.page : std::string("kept")) << c.name;
    }
}

struct CharsetCase {
    const char *name;
    std::string body;
    std::string page; // code page
};

TEST(RequestEngineTest, AMetaCharsetInTheFirst1024BytesDecodesThePageAgain)
{
    const std::string utf8Text = "第一章 风起";
    const std::string gbkText = Utf8ToGbk(utf8Text);
    const std::string big5Text("\xb2\xc4\xa4\x40\xb3\xb9", 6); // 第一章 in Big5
    const std::string padding(1100, ' ');
    auto page = [](const std::string &charset, const std::string &text) {
        return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
               "\"></head><body>" + text + "</body></html>";
    };
    const std::vector<CharsetCase> cases = {
        {"utf-8", page("utf-8", utf8Text), page("utf-8", gbkText)},
        {"upper-case UTF-8", page("UTF-8", utf8Text), page("UTF-8", gbkText)},
        {"html5 form", "<meta charset=\"utf-8\">" + utf8Text, "<meta charset=\"utf-8\">" + gbkText},
        {"big5", page("big5", big5Text), page("big5", Utf8ToGbk("第一章"))},
        {"after byte 1024: not seen", padding + page("big5", big5Text), padding + page("big5", big5Text)},
        {"after byte 1024, UTF-8 bytes: detected", padding + page("utf-8", utf8Text), padding + page("utf-8", gbkText)},
        {"gbk kept", page("gbk", gbkText), page("gbk", gbkText)},
        {"gb2312 kept", page("gb2312", gbkText), page("gb2312", gbkText)},
        {"upper-case GBK decoded to the same", page("GBK", gbkText), page("GBK", gbkText)},
        {"unknown set kept", page("x-no-such-set", gbkText), page("x-no-such-set", gbkText)},
        {"unknown set, UTF-8 bytes: detected", page("x-no-such-set", utf8Text), page("x-no-such-set", gbkText)},
        {"no meta", "<p>" + gbkText + "</p>", "<p>" + gbkText + "</p>"},
        {"utf-8 with a byte-order mark", "\xEF\xBB\xBF" + page("utf-8", utf8Text), page("utf-8", gbkText)},
    };
    for (const CharsetCase &c : cases) {
        RawServer server = Answering(RawServer::Response("HTTP/1.1 200 OK", c.body));
        RequestParams params;
        EXPECT_EQ(RequestEngine().Fetch(server.Url("/"), params), c.page) << c.name;
        EXPECT_EQ(params.responseBytes, c.body) << c.name;
    }
}

} // namespace
