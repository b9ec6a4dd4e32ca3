/*
 * Runs a local HTTP test site that serves one novel site twice, under /gbk and /utf8, each in its
 * own character set. Each copy has search, work, contents, chapter and cover pages. Every page is
 * built from static facts about the works (WorkName, ChapterTitle, ChapterParagraphs), which tests
 * also call to know the expected text. Control addresses change a work's contents while the server
 * runs. These changes are kept in m_changes under m_changesMutex and read back by the contents and
 * chapter handlers on server threads. m_fault switches on failure modes, and a pre-routing hook
 * counts requests, adds latency and can turn compression off. The constructor binds the port and
 * starts the server thread; the destructor stops it and joins.
 */
#include "FixtureSite.h"

#include "FixtureCovers.h"
#include "text/CodePage.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Titles of work 2's chapters, indexed by chapter − 1.
constexpr std::array<const char *, 10> kWork2Titles = {
    "第一章 启程",             // an ASCII space
    "第二章\u3000风起",        // a full-width space
    "第三章 山,水",            // a comma
    "第四章 何处?归途:<终>",   // removed characters
    "第五章/上\\下|集*",       // path separators
    "第六章 \"嘰\"億",         // a double quote; GBK trail bytes 0x5C and 0x7C
    "第七章 空白页",           // its page has no body
    "第八章 夜 雨",
    " ,?* ",                   // nothing left for a file name
    "第十章 终章",
};

// Base chapter count of each work, indexed by work − 1.
constexpr int kChapterCounts[FixtureSite::kNewcomerWork] = {2000, 10, 5, 3};

bool ValidWork(int work) { return work >= 1 && work <= FixtureSite::kNewcomerWork; }

bool ValidChapter(int work, int chapter)
{
    return ValidWork(work) && chapter >= 1 && chapter <= kChapterCounts[work - 1];
}

// The name as the search page writes it: tags and an entity around the text.
std::string NameHtml(int work)
{
    // Differs from WorkName: tags and an &amp; entity wrap the text, so a reader has to strip them
    // to get the plain name. Any work other than 1, 2 or 4 gets work 3's name.
    switch (work) {
    case 1: return "星辰<em>之海</em>";
    case 2: return "<b>青云剑客</b>&amp;侠";
    case 4: return "Torva漫游记";
    default: return "无图之书";
    }
}

// Work 2 has a .jpg cover and every other work a .png. The cover route answers only work 2's jpg
// and the png of work 1 and the newcomer work; all others get 404.
std::string CoverPath(int work) { return "/cover/" + std::to_string(work) + (work == 2 ? ".jpg" : ".png"); }

struct Site {
    std::string host;   // "127.0.0.1:PORT"
    std::string prefix; // "/gbk" or "/utf8"
    bool gbk = false;

    std::string Absolute(const std::string &path) const { return "http://" + host + prefix + path; }
    std::string ProtocolRelative(const std::string &path) const { return "//" + host + prefix + path; }
    std::string SiteRelative(const std::string &path) const { return prefix + path; }

    // A page in the site's character set, from UTF-8 source text.
    void Send(httplib::Response &res, const std::string &utf8) const
    {
        // The declared charset always matches the bytes sent, and Head writes the same charset
        // into the page's meta tag.
        const char *type = gbk ? "text/html; charset=gbk" : "text/html; charset=utf-8";
        res.set_content(gbk ? Utf8ToGbk(utf8) : utf8, type);
    }

    std::string Head(const std::string &title) const
    {
        return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"") + (gbk ? "gbk" : "utf-8") +
               "\"><title>" + title + " - 星海书屋</title></head>\n<body>\n";
    }
};

// Decodes a keyword sent in the percent form of UTF-8 bytes or in the
// script-escape form (%uXXXX).
std::string DecodeKeyword(std::string_view raw)
{
    // Parses n hex digits starting at position 'at'. It fails when they run past the end or when
    // any of them is not a hex digit.
    auto hex = [](std::string_view s, size_t at, size_t n, uint32_t &out) {
        if (at + n > s.size())
            return false;
        out = 0;
        for (size_t i = at; i < at + n; ++i) {
            const char c = s[i];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0)
                return false;
            out = out * 16 + static_cast<uint32_t>(v);
        }
        return true;
    };
    // Encodes a code point as 1 to 4 UTF-8 bytes. Example: 0x4E2D is below 0x10000, so it gives E4
    // B8 AD.
    auto appendUtf8 = [](std::string &out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    std::string bytes;
    bool escapeForm = false;
    for (size_t i = 0; i < raw.size(); ++i) {
        uint32_t v = 0;
        if (raw[i] == '%' && i + 1 < raw.size() && (raw[i + 1] == 'u' || raw[i + 1] == 'U') && hex(raw, i + 2, 4, v)) {
            uint32_t low = 0;
            // A high surrogate followed by a second %uXXXX is joined with it into one code point.
            // Example: %uD83D%uDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The i += 6
            // here and the i += 5 below, together with the loop's ++i, consume all 12 characters.
            if (v >= 0xD800 && v < 0xDC00 && raw.substr(i + 6, 2) == "%u" && hex(raw, i + 8, 4, low)) {
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            appendUtf8(bytes, v);
            escapeForm = true;
            i += 5;
        } else if (raw[i] == '%' && hex(raw, i + 1, 2, v)) {
            bytes += static_cast<char>(v);
            i += 2;
        } else if (raw[i] == '+') {
            bytes += ' ';
        } else {
            bytes += raw[i];
        }
    }
    if (escapeForm)
        return bytes;
    // Percent bytes that are not UTF-8 are taken as the GBK form.
    const std::string roundTrip = GbkToUtf8(Utf8ToGbk(bytes));
    return roundTrip == bytes ? bytes : GbkToUtf8(bytes);
}

// The raw path text after `route` (before any query), undecoded.
std::string PathTail(const httplib::Request &req, const std::string &route)
{
    // Reads from the raw target rather than the matched path, so percent and %u forms reach
    // DecodeKeyword undecoded. Example: target "/utf8/search/abc?x=1" with route "/utf8/search/"
    // gives "abc".
    const std::string &target = req.target;
    const size_t at = target.find(route);
    if (at == std::string::npos)
        return {};
    const size_t begin = at + route.size();
    const size_t end = target.find('?', begin);
    return target.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string WorkAddressInListing(const Site &site, int work)
{
    const std::string path = "/book/" + std::to_string(work) + "/";
    // Each work uses a different address form (absolute, site-relative, protocol-relative), so a
    // reader has to resolve all three.
    switch (work) {
    case 1: return site.Absolute(path);
    case 2: return site.SiteRelative(path);
    default: return site.ProtocolRelative(path);
    }
}

std::string Listing(const Site &site, const std::string &keyword)
{
    std::string items;
    int found = 0;
    for (int work = 1; work <= FixtureSite::kNewcomerWork; ++work) {
        const bool named = FixtureSite::WorkName(work).find(keyword) != std::string::npos;
        // A keyword matches when it is a substring of the plain WorkName. An empty keyword lists
        // every work except the newcomer work. Example: "Torva" matches only work 4, so the count
        // reads 1.
        if ((!keyword.empty() && !named) || (keyword.empty() && work == FixtureSite::kNewcomerWork))
            continue;
        ++found;
        items += "<li><img class=\"cover\" src=\"" + site.Absolute(CoverPath(work)) + "\" alt=\"\">" +
                 "<a class=\"name\" href=\"" + WorkAddressInListing(site, work) + "\">" + NameHtml(work) +
                 "</a><span class=\"author\">作者：Torva</span></li>\n";
    }
    return "<p class=\"count\">共搜索到" + std::to_string(found) + "部</p>\n<ul class=\"results\">\n" + items + "</ul>\n";
}

std::string WorkPage(const Site &site, int work)
{
    const std::string toc = "/book/" + std::to_string(work) + "/toc.html";
    // The contents link also changes form by work: site-relative for work 1, absolute for work 2,
    // protocol-relative for the others.
    const std::string tocLink = work == 1 ? site.SiteRelative(toc) : work == 2 ? site.Absolute(toc) : site.ProtocolRelative(toc);
    return site.Head(FixtureSite::WorkName(work)) + "<h1>" + NameHtml(work) + "</h1>\n" +
           "<img class=\"bookcover\" src=\"" + site.Absolute(CoverPath(work)) + "\">\n<div class=\"info\">\n" +
           "<p class=\"data\">作者：Torva</p>\n<p class=\"data\">点击：12,345</p>\n" +
           "<p class=\"data\"><b>状态</b>：连载中 &amp; 共" + std::to_string(FixtureSite::ChapterCount(work)) +
           "章</p>\n</div>\n<a class=\"toc\" href=\"" + tocLink + "\">查看目录</a>\n</body></html>\n";
}

std::string ChapterAddressInToc(const Site &site, int work, int chapter, bool renumbered = false)
{
    // A renumbered site moves every chapter to a new address ("r12.html").
    const std::string path =
        "/book/" + std::to_string(work) + "/" + (renumbered ? "r" : "") + std::to_string(chapter) + ".html";
    // Works other than 2 always use site-relative chapter addresses. Work 2 rotates by chapter %
    // 3: chapter 3 is absolute, chapter 1 protocol-relative and chapter 2 site-relative.
    if (work != 2)
        return site.SiteRelative(path);
    switch (chapter % 3) {
    case 0: return site.Absolute(path);
    case 1: return site.ProtocolRelative(path);
    default: return site.SiteRelative(path);
    }
}

std::string TocPage(const Site &site, int work, const FixtureWorkChange &change = {})
{
    std::string page = site.Head(FixtureSite::WorkName(work)) + "<dl class=\"chapters\">\n<dt>正文</dt>\n";
    // Grown chapters are listed after the base ones. A listedLimit of 0 or more caps the count,
    // and a negative one leaves it uncapped. Example: 10 base chapters, grown by 2 with a limit of
    // 5, lists 5.
    int count = FixtureSite::ChapterCount(work) + change.grown;
    if (change.listedLimit >= 0)
        count = std::min(count, change.listedLimit);
    // Reserves about 64 bytes per row, since work 1 lists thousands of rows.
    page.reserve(page.size() + static_cast<size_t>(count) * 64);
    for (int chapter = 1; chapter <= count; ++chapter)
        page += "<dd><a href=\"" + ChapterAddressInToc(site, work, chapter, change.renumbered) + "\">" +
                FixtureSite::ChapterTitle(work, chapter) + "</a></dd>\n";
    return page + "</dl>\n</body></html>\n";
}

std::string ChapterPage(const Site &site, int work, int chapter)
{
    std::string page = site.Head(FixtureSite::ChapterTitle(work, chapter)) + "<h2>" +
                       FixtureSite::ChapterTitle(work, chapter) + "</h2>\n";
    const auto paragraphs = FixtureSite::ChapterParagraphs(work, chapter);
    // A chapter with no paragraphs (work 2, chapter 7) gets a "missing" div instead of the content
    // div.
    if (paragraphs.empty())
        return page + "<div class=\"missing\">本章内容缺失</div>\n</body></html>\n";
    page += "<div id=\"content\">";
    // Each paragraph is indented with four &nbsp;. Paragraphs are joined by "<br>\n", and the last
    // ends with "<br />".
    for (size_t i = 0; i < paragraphs.size(); ++i)
        page += "&nbsp;&nbsp;&nbsp;&nbsp;" + paragraphs[i] + (i + 1 < paragraphs.size() ? "<br>\n" : "<br />");
    return page + "</div>\n</body></html>\n";
}

// "12" out of "12.html" / "12.png"; 0 when the text is not a number.
int Number(const std::string &text)
{
    int value = 0;
    for (char c : text) {
        // Only digits are accepted: any other character, or an empty text, gives 0. Once the value
        // passes 100000, the next character returns 0, which keeps it from overflowing. Example:
        // "12" gives 12 and "12a" gives 0.
        if (c < '0' || c > '9' || value > 100000)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

FixtureSite::FixtureSite(FixtureSiteOptions options)
    : m_server(std::make_unique<httplib::Server>()), m_latencyMs(options.latencyMs), m_compress(options.compress)
{
    // cpp-httplib's default sets SO_REUSEPORT, with which two sites on one
    // port silently share it and split the requests: bind exclusively.
    m_server->set_socket_options([this](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        m_listener = socket;
    });
    // Header and body go out in two writes: without TCP_NODELAY every request
    // on a reused connection would wait for the client's delayed ACK.
    m_server->set_tcp_nodelay(true);
    // Connections are kept for many requests, and enough workers serve 16
    // kept connections at once with room to spare.
    m_server->set_keep_alive_max_count(100000);
    m_server->new_task_queue = [] { return new httplib::ThreadPool(40); };
    Serve();
    // A requested port is bound exactly. Otherwise any free port is taken.
    if (options.port > 0)
        m_port = m_server->bind_to_port("127.0.0.1", options.port) ? options.port : 0;
    else
        m_port = m_server->bind_to_any_port("127.0.0.1");
    // When binding fails, m_port is 0 and no thread starts, so the destructor has nothing to join.
    if (m_port <= 0) {
        m_port = 0;
        return;
    }
    // cpp-httplib listens with a backlog of 5: a client opening many
    // connections at once would find them refused or delayed by the kernel,
    // and measure the site instead of itself. The deepest backlog instead.
    if (m_listener >= 0)
        ::listen(m_listener, SOMAXCONN);
    // The socket listens already: connections made before the thread accepts
    // wait in the backlog.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the loop runs would be lost, and the destructor would
    // wait for ever: be sure the loop runs before anyone can stop it.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureSite::~FixtureSite()
{
    // stop() ends listen_after_bind, so the join below can return.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool FixtureSite::PortTaken(int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    const int yes = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port counts as taken only when bind fails with EADDRINUSE. A socket that cannot be
    // created, or any other bind error, reports false.
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno == EADDRINUSE;
    ::close(probe);
    return taken;
}

std::string FixtureSite::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string FixtureSite::SiteUrl(bool gbk) const { return BaseUrl() + (gbk ? "/gbk" : "/utf8"); }

ActiveSource FixtureSite::Source(bool gbk) const
{
    ActiveSource source;
    source.name = Utf8ToGbk(gbk ? "星海书屋GBK" : "星海书屋UTF8");
    // The search address is the charset prefix followed by kSearchPath. All text fields are
    // converted to the code page, and the name says which charset the source targets.
    source.searchAddress = SiteUrl(gbk) + kSearchPath;
    source.searchList = Utf8ToGbk(kSearchList);
    source.workData = Utf8ToGbk(kWorkData);
    source.workPicture = Utf8ToGbk(kWorkPicture);
    source.tableOfContents = Utf8ToGbk(kTableOfContents);
    source.chapterLink = Utf8ToGbk(kChapterLink);
    source.chapterContent = Utf8ToGbk(kChapterContent);
    return source;
}

std::string FixtureSite::WorkName(int work)
{
    // Plain names without markup. They match NameHtml once its tags and entity are removed, and
    // are empty for unknown works.
    switch (work) {
    case 1: return "星辰之海";
    case 2: return "青云剑客&侠";
    case 3: return "无图之书";
    case 4: return "Torva漫游记";
    default: return {};
    }
}

FixtureWorkChange FixtureSite::WorkChange(int work) const
{
    // Returns a copy taken under the lock, since control requests change m_changes from other
    // server threads. A work with no change gets a default FixtureWorkChange.
    std::lock_guard lock(m_changesMutex);
    const auto it = m_changes.find(work);
    return it == m_changes.end() ? FixtureWorkChange{} : it->second;
}

void FixtureSite::GrowWork(int work, int chapters)
{
    std::lock_guard lock(m_changesMutex);
    FixtureWorkChange &change = m_changes[work];
    // The total growth stays between 0 and kMaxChapter minus the base count, so a negative call
    // shrinks the growth but never below 0. Example: a 5-chapter work grown by 3 and then by −10
    // ends with grown = 0.
    change.grown = std::clamp(change.grown + chapters, 0, kMaxChapter - ChapterCount(work));
}

void FixtureSite::RenumberWork(int work)
{
    std::lock_guard lock(m_changesMutex);
    m_changes[work].renumbered = true;
}

void FixtureSite::TruncateWork(int work, int listed)
{
    std::lock_guard lock(m_changesMutex);
    // A negative limit becomes 0, which lists no chapters.
    m_changes[work].listedLimit = std::max(0, listed);
}

void FixtureSite::ResetWork(int work)
{
    std::lock_guard lock(m_changesMutex);
    m_changes.erase(work);
}

int FixtureSite::ChapterCount(int work) { return ValidWork(work) ? kChapterCounts[work - 1] : 0; }

std::string FixtureSite::ChapterTitle(int work, int chapter)
{
    // Chapters a test made the work grow by.
    if (ValidWork(work) && chapter > ChapterCount(work) && chapter <= kMaxChapter)
        return "第" + std::to_string(chapter) + "章 续篇" + std::to_string(chapter);
    if (!ValidChapter(work, chapter))
        return {};
    if (work == 2)
        return kWork2Titles[static_cast<size_t>(chapter - 1)];
    const std::string n = std::to_string(chapter);
    if (work == kNewcomerWork)
        return "第" + n + "章 漫游" + n;
    return work == 1 ? "第" + n + "章 星海" + n : "第" + n + "章 无图" + n;
}

std::vector<std::string> FixtureSite::ChapterParagraphs(int work, int chapter)
{
    // Every chapter with a title gets the same three paragraphs, grown chapters included. Work 2's
    // chapter 7 has none.
    if (ChapterTitle(work, chapter).empty() || (work == 2 && chapter == 7))
        return {};
    const std::string n = std::to_string(chapter);
    return {WorkName(work) + "第" + n + "章，开篇。", "风声、雨声，声声入耳。", "（完）"};
}

void FixtureSite::Serve()
{
    httplib::Server &server = *m_server;
    server.set_pre_routing_handler([this](const httplib::Request &request, httplib::Response &) {
        // Counts every request before routing. Returning Unhandled lets the normal routes answer.
        ++m_requests;
        // The server compresses for a client that accepts it; without the
        // request's Accept-Encoding it sends the page as it is.
        if (!m_compress.load())
            const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");
        if (const int ms = m_latencyMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The control address: /control/WORK/grow/N, /control/WORK/renumber,
    // /control/WORK/truncate/N, /control/WORK/reset.
    server.Get(R"(/control/(\d+)/(grow|renumber|truncate|reset)(?:/(\d+))?)",
               [this](const httplib::Request &req, httplib::Response &res) {
                   const int work = Number(req.matches[1]);
                   // The third group is optional, so grow or truncate without N uses 0. An invalid
                   // work gets a bare 404.
                   const int n = Number(req.matches[3]);
                   if (!ValidWork(work)) {
                       res.status = 404;
                       return;
                   }
                   if (req.matches[2] == "grow")
                       GrowWork(work, n);
                   else if (req.matches[2] == "renumber")
                       RenumberWork(work);
                   else if (req.matches[2] == "truncate")
                       TruncateWork(work, n);
                   else
                       ResetWork(work);
                   res.set_content("ok\n", "text/plain");
               });

    server.Get("/", [this](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>星海书屋</title></head><body>"
                        "<h1>星海书屋</h1><ul><li><a href=\"/gbk/search/\">GBK</a> (" + SiteUrl(true) +
                            kSearchPath + ")</li><li><a href=\"/utf8/search/\">UTF-8</a> (" + SiteUrl(false) +
                            kSearchPath + ")</li></ul></body></html>",
                        "text/html; charset=utf-8");
    });

    for (const bool gbk : {true, false}) {
        const std::string prefix = gbk ? "/gbk" : "/utf8";
        auto site = [this, prefix, gbk](const httplib::Request &req) {
            // Addresses in pages follow the Host header the client sent, and fall back to the
            // bound port when it is missing.
            std::string host = req.get_header_value("Host");
            if (host.empty())
                host = "127.0.0.1:" + std::to_string(m_port);
            return Site{host, prefix, gbk};
        };

        const std::string searchRoute = prefix + "/search/";
        // Accepts any text after the search prefix as the keyword.
        server.Get(searchRoute + ".*", [site, searchRoute](const httplib::Request &req, httplib::Response &res) {
            const Site s = site(req);
            s.Send(res, s.Head("搜索") + Listing(s, DecodeKeyword(PathTail(req, searchRoute))) + "</body></html>\n");
        });
        // Lists every work except the newcomer work, and adds a "no data" tip, whatever the
        // keyword.
        server.Get(prefix + "/nodata/.*", [site](const httplib::Request &req, httplib::Response &res) {
            const Site s = site(req);
            s.Send(res, s.Head("搜索") + Listing(s, {}) + "<p class=\"tip\">暂无数据</p>\n</body></html>\n");
        });
        server.Get(prefix + "/blank/.*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(), "text/html");
        });
        server.Get(prefix + R"(/book/(\d+)/)", [this, site](const httplib::Request &req, httplib::Response &res) {
            const int work = Number(req.matches[1]);
            // The WorkPageNotFound fault makes every work page 404 while the other routes keep
            // working.
            if (!ValidWork(work) || m_fault == FixtureFault::WorkPageNotFound) {
                res.status = 404;
                res.set_content("<html><body><h1>404 页面不存在</h1></body></html>", "text/html; charset=utf-8");
                return;
            }
            site(req).Send(res, WorkPage(site(req), work));
        });
        server.Get(prefix + R"(/book/(\d+)/toc\.html)", [this, site](const httplib::Request &req, httplib::Response &res) {
            const int work = Number(req.matches[1]);
            if (!ValidWork(work)) {
                res.status = 404;
                return;
            }
            // The faults take precedence over WorkChange: only the default case applies grown,
            // renumbered or truncated contents.
            switch (m_fault.load()) {
            case FixtureFault::ContentsError:
                res.status = 500;
                res.set_content("<html><body>服务器错误</body></html>", "text/html; charset=utf-8");
                return;
            case FixtureFault::ContentsChanged:
                site(req).Send(res, site(req).Head("改版") + "<ul class=\"new-list\"><li>新目录</li></ul></body></html>\n");
                return;
            case FixtureFault::ContentsShort: {
                std::string page = TocPage(site(req), work);
                // Finds the third "<dd>" by searching on from just past each earlier one, then
                // cuts there so only two rows remain. A list with fewer than three rows is sent
                // unchanged.
                const std::size_t third = page.find("<dd>", page.find("<dd>", page.find("<dd>") + 1) + 1);
                if (third != std::string::npos)
                    page = page.substr(0, third) + "</dl>\n</body></html>\n";
                site(req).Send(res, page);
                return;
            }
            default:
                site(req).Send(res, TocPage(site(req), work, WorkChange(work)));
            }
        });
        server.Get(prefix + R"(/book/(\d+)/(r?)(\d+)\.html)", [this, site](const httplib::Request &req, httplib::Response &res) {
            const int work = Number(req.matches[1]);
            const int chapter = Number(req.matches[3]);
            const FixtureWorkChange change = WorkChange(work);
            // A chapter is known up to the base count plus the growth. Truncation hides rows only
            // in the contents, not at these addresses.
            const bool known = ValidWork(work) && chapter >= 1 && chapter <= ChapterCount(work) + change.grown;
            // The "r" prefix has to match the renumbered state: once a work is renumbered, its
            // plain addresses give 404, and before that its "r" addresses do.
            if (!known || (req.matches[2] == "r") != change.renumbered) {
                res.status = 404;
                return;
            }
            site(req).Send(res, ChapterPage(site(req), work, chapter));
        });
        server.Get(prefix + R"(/cover/(\d+)\.(png|jpg))", [](const httplib::Request &req, httplib::Response &res) {
            const int work = Number(req.matches[1]);
            const bool jpeg = req.matches[2] == "jpg";
            // Only the extension each cover is listed with is served, so a cover asked for in the
            // other format gets 404.
            if ((work == 1 || work == kNewcomerWork) && !jpeg) {
                res.set_content(reinterpret_cast<const char *>(fixture_covers::kCoverPng),
                                fixture_covers::kCoverPng_len, "image/png");
            } else if (work == 2 && jpeg) {
                res.set_content(reinterpret_cast<const char *>(fixture_covers::kCoverJpeg),
                                fixture_covers::kCoverJpeg_len, "image/jpeg");
            } else {
                res.status = 404;
                res.set_content("not found", "text/plain");
            }
        });
    }
}

std::string FixtureSite::ChapterFileText(int work, int chapter)
{
    // Rebuilds a chapter as exported text: each paragraph is indented by four spaces and ends in
    // CRLF, and the result is in GBK. A chapter without paragraphs gives an empty string.
    std::string text;
    for (const std::string &paragraph : ChapterParagraphs(work, chapter))
        text += "    " + paragraph + "\r\n";
    return Utf8ToGbk(text);
}
