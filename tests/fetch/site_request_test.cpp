#include "fetch/CookieJar.h"
#include "fetch/HttpClient.h"
#include "fetch/ProxySetting.h"
#include "fetch/SiteRequest.h"
#include "support/LocalServer.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using std::chrono::hours;
using std::chrono::system_clock;

// One case of the jar: cookies set by answers (address, Set-Cookie value),
// then the Cookie line a request to `asked` gets.
struct JarCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> set;
    const char *asked;
    const char *cookies;
};

class CookieJarTest : public ::testing::TestWithParam<JarCase>
{
};

TEST_P(CookieJarTest, SendsOnlyWhatTheHostAndPathMayHave)
{
    CookieJar jar;
    jar.SetClockForTests(system_clock::time_point(hours(24 * 365 * 50)));
    for (const auto &[from, value] : GetParam().set)
        jar.Take(from, value);
    EXPECT_EQ(jar.CookieHeaderFor(GetParam().asked), GetParam().cookies);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CookieJarTest,
    ::testing::Values(
        JarCase{"same_host", {{"http://a.test/x/login", "sid=1"}}, "http://a.test/x/page", "sid=1"},
        JarCase{"domain_never_widens", {{"http://a.site.test/", "sid=1; Domain=site.test"}},
                "http://b.site.test/", ""},
        JarCase{"parent_host_gets_nothing", {{"http://www.site.test/", "sid=1"}}, "http://site.test/", ""},
        JarCase{"default_path_is_the_directory", {{"http://a.test/book/1/login", "sid=1"}},
                "http://a.test/book/2/x", ""},
        JarCase{"explicit_path", {{"http://a.test/book/1/login", "sid=1; Path=/"}}, "http://a.test/other", "sid=1"},
        JarCase{"path_prefix_is_not_enough", {{"http://a.test/", "sid=1; Path=/book"}}, "http://a.test/bookmark",
                ""},
        JarCase{"secure_only_over_https", {{"https://a.test/", "sid=1; Secure; Path=/"}}, "http://a.test/", ""},
        JarCase{"replaced_then_removed",
                {{"http://a.test/", "a=1; Path=/"}, {"http://a.test/", "a=2; Path=/"},
                 {"http://a.test/", "b=3; Path=/"}, {"http://a.test/", "b=; Max-Age=0; Path=/"}},
                "http://a.test/", "a=2"},
        JarCase{"expired_date_removes", {{"http://a.test/", "a=1; Path=/"},
                                         {"http://a.test/", "a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
                "http://a.test/", ""},
        JarCase{"longer_path_first", {{"http://a.test/", "a=1; Path=/"}, {"http://a.test/", "b=2; Path=/x"}},
                "http://a.test/x/y", "b=2; a=1"},
        JarCase{"control_characters_dropped", {{"http://a.test/", "a=1\t2; Path=/"}}, "http://a.test/", ""},
        JarCase{"no_name_dropped", {{"http://a.test/", "=1; Path=/"}}, "http://a.test/", ""}),
    [](const ::testing::TestParamInfo<JarCase> &info) { return std::string(info.param.name); });

TEST(CookieJarFile, KeepsCookiesAcrossRunsAndDropsExpiredOnes)
{
    TempFolder folder;
    const auto file = folder.path() / "cookies" / "site.txt";
    {
        const auto jar = CookieJar::Open(file);
        jar->Take("http://a.test/", "sid=1; Path=/");
        jar->Take("http://a.test/", "old=1; Path=/; Max-Age=1");
        // One jar per file in a process: another user sees the same cookies.
        EXPECT_EQ(CookieJar::Open(file)->CookieHeaderFor("http://a.test/"), "sid=1; old=1");
    }
    const auto again = CookieJar::Open(file);
    again->SetClockForTests(system_clock::now() + hours(1));
    EXPECT_EQ(again->CookieHeaderFor("http://a.test/"), "sid=1");
}

TEST(CookieJarTransfer, CookiesOfARedirectReachTheJarAndNeverAnotherHost)
{
    // localhost and 127.0.0.1 are two hosts to the jar and to libcurl.
    LocalServer other;
    ASSERT_TRUE(other.Start());
    LocalServer server;
    const std::string elsewhere = "http://localhost:" + std::to_string(other.Port()) + "/away";
    server.Route("GET", "/login", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Set-Cookie", "sid=abc; Path=/");
        res.set_header("Location", "/home");
    });
    server.Serve("/home", "home");
    server.Route("GET", "/leave", [elsewhere](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", elsewhere);
    });
    ASSERT_TRUE(server.Start());
    other.Serve("/away", "away");

    SiteRequest site;
    site.cookies = std::make_shared<CookieJar>();
    HttpRequest login;
    login.url = server.Url("/login");
    login.followRedirects = true;
    ApplySiteRequest(site, login);
    ASSERT_TRUE(HttpClient::Perform(login).ok());
    EXPECT_EQ(site.cookies->CookieHeaderFor(server.Url("/")), "sid=abc");

    HttpRequest leave;
    leave.url = server.Url("/leave");
    leave.followRedirects = true;
    ApplySiteRequest(site, leave);
    ASSERT_TRUE(HttpClient::Perform(leave).ok());
    EXPECT_EQ(server.LastRequest().Header("Cookie"), "sid=abc");
    EXPECT_EQ(other.LastRequest().target, "/away");
    EXPECT_EQ(other.LastRequest().Header("Cookie"), "");
}

TEST(SiteRequestHeaders, ReplaceTheEnginesOwnLinesOfTheSameName)
{
    RawServer server([](const ReceivedRequest &, RawConnection &peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    HttpRequest request;
    request.url = server.Url("/x");
    request.userAgent = "Engine/1";
    request.headers = {"Accept: */*", "referer: http://old/"};
    SiteRequest site;
    site.headers = {"User-Agent: Site/2", "Referer: http://site/", "X-Evil: a\r\nInjected: 1"};
    ApplySiteRequest(site, request);
    ASSERT_TRUE(HttpClient::Perform(request).ok());
    const ReceivedRequest got = server.Requests().back();
    EXPECT_EQ(got.Header("User-Agent"), "Site/2");
    EXPECT_EQ(got.HeaderCount("User-Agent"), 1);
    EXPECT_EQ(got.Header("Referer"), "http://site/");
    EXPECT_EQ(got.HeaderCount("Referer"), 1);
    EXPECT_EQ(got.HeaderCount("Injected"), 0);
    EXPECT_EQ(got.HeaderCount("X-Evil"), 0);
}

// A proxy here is a raw server that answers every request itself: a request
// through it arrives with the whole address as its target.
class ProxyTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        unsetenv("http_proxy");
        unsetenv("no_proxy");
    }

    RawServer proxy{[](const ReceivedRequest &, RawConnection &peer) {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
    }};
};

TEST_F(ProxyTest, TheEnvironmentIsHonouredWhenNothingIsSet)
{
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    HttpRequest request;
    request.url = "http://novel.invalid.test/page";
    SiteRequest site;
    site.environmentProxy = true;
    ApplySiteRequest(site, request);
    const HttpResult result = HttpClient::Perform(request);
    ASSERT_TRUE(result.ok()) << result.curlMessage;
    EXPECT_EQ(result.body, "proxied");
    EXPECT_EQ(proxy.Requests().back().target, "http://novel.invalid.test/page");
}

TEST_F(ProxyTest, ARequestOfNoSourceGoesDirectWhateverTheEnvironmentSays)
{
    LocalServer site;
    site.Serve("/page", "direct");
    ASSERT_TRUE(site.Start());
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    HttpRequest request;
    request.url = site.Url("/page");
    ApplySiteRequest({}, request);
    EXPECT_EQ(HttpClient::Perform(request).body, "direct");
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(ProxyTest, NoProxyAndDirectKeepRequestsOffTheProxy)
{
    LocalServer site;
    site.Serve("/page", "direct");
    ASSERT_TRUE(site.Start());
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    for (const char *setting : {"", kDirectProxy}) {
        HttpRequest request;
        request.url = site.Url("/page");
        SiteRequest source;
        source.proxy = setting;
        source.environmentProxy = true;
        ApplySiteRequest(source, request);
        EXPECT_EQ(HttpClient::Perform(request).body, "direct") << setting;
    }
    EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(ProxyTest, ASourcesProxyIsUsedAndItsPasswordNeverShown)
{
    HttpRequest request;
    request.url = "http://novel.invalid.test/page";
    SiteRequest source;
    source.proxy = "http://reader:secret@" + proxy.Url("").substr(7);
    ApplySiteRequest(source, request);
    EXPECT_EQ(HttpClient::Perform(request).body, "proxied");
    EXPECT_EQ(proxy.Requests().back().Header("Proxy-Authorization"), "Basic cmVhZGVyOnNlY3JldA==");
    EXPECT_EQ(ProxyForDisplay(source.proxy).find("secret"), std::string::npos);
    EXPECT_EQ(ProxyForDisplay("http://u:pa@ss@h:1"), "http://u:***@h:1");
    EXPECT_EQ(ProxyForDisplay("socks5://u:p@h:1080"), "socks5://u:***@h:1080");
    EXPECT_EQ(ProxyWithoutPassword("socks5://u:p@h:1080"), "socks5://u@h:1080");
    EXPECT_EQ(ProxyWithoutPassword("http://h:8080"), "http://h:8080");
}

} // namespace
