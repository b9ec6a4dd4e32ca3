/*
 * Builds a local test web site, with the routes of its pages and a source description that matches
 * them. Each page on this site needs some extra handling before it can be read whole. The
 * constructor registers every page on m_server at once: fixed pages through Serve, and pages with
 * parameters through Route handlers that use the helpers in the anonymous namespace. Every page
 * goes through Page, so all pages share one UTF-8 head. Chapter bodies, contents rows and search
 * rows each use one fixed markup, and the expressions in Source capture it.
 */
#include "DemandingSite.h"

#include "text/CodePage.h"

namespace
{

std::string Page(const std::string &body)
{
    return "<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
}

// Adds the "下一页" link only when a next address is given. Callers pass both relative ("1_2.html")
// and site-rooted ("/split/1_3.html") addresses.
std::string Chapter(const std::string &text, const std::string &next = {})
{
    std::string body = "<div id=c>" + text + "</div>";
    if (!next.empty())
        body += "<a href='" + next + "'>下一页</a>";
    return Page(body);
}

std::string Row(const std::string &address, const std::string &title)
{
    return "<li><a href='" + address + "'>" + title + "</a></li>";
}

std::string Contents(int page)
{
    std::string rows;
    // Three rows per page; page 2 repeats page 1's last row first.
    if (page == 2)
        rows += Row("/c/3.html", "第3章");
    // Page p lists chapters (p−1)×3+1 to (p−1)×3+3. Page 2 therefore holds chapters 4 to 6 after
    // the repeated chapter 3 row, and page 4 ends at chapter 12.
    for (int n = 1; n <= 3; ++n) {
        const int chapter = (page - 1) * 3 + n;
        rows += Row("/c/" + std::to_string(chapter) + ".html", "第" + std::to_string(chapter) + "章");
    }
    // Page 4's next link points back to page 1, so following the next links never ends by itself.
    const std::string next = "/toc/" + std::to_string(page == 4 ? 1 : page + 1) + ".html";
    return Page("<ul>" + rows + "</ul><a class=next href='" + next + "'>下一页</a>");
}

// One row leading to the work page of the case the keyword names.
std::string SearchRows(const std::string &key)
{
    return Page("<a class=r href='/book/" + key + "/'>" + key + "来信</a>");
}

std::string FormValue(const std::string &body, const std::string &name)
{
    // Takes the first occurrence of the name followed by '='. A missing field gives an empty
    // string. The value runs to the next '&', or to the end when there is none, because substr
    // clamps the oversized length. decode_url with true also turns '+' into a space. Example:
    // "searchkey=split&type=all" gives "split" for searchkey and "all" for type.
    const size_t at = body.find(name + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 1;
    return httplib::detail::decode_url(body.substr(start, body.find('&', start) - start), true);
}

// Where each case's work page leads.
std::string ContentsOf(const std::string &work)
{
    // Only "pages" leads to the shared four-page contents. Any other work, such as "junk", gets
    // "/junk/toc.html".
    return work == "pages" ? "/toc/1.html" : "/" + work + "/toc.html";
}

} // namespace

std::string DemandingSite::Paragraph(int chapter, int part)
{
    return "第" + std::to_string(chapter) + "章第" + std::to_string(part) + "段。";
}

DemandingSite::DemandingSite()
{
    // Chapter 1 spans three pages whose next links use a relative address, then a site-rooted one,
    // then a relative one again. The last page links on to chapter 2, which has no next link.
    m_server.Serve("/split/1.html", Chapter(Paragraph(1, 1), "1_2.html"));
    m_server.Serve("/split/1_2.html", Chapter(Paragraph(1, 2), "/split/1_3.html"));
    m_server.Serve("/split/1_3.html", Chapter(Paragraph(1, 3), "2.html"));
    m_server.Serve("/split/2.html", Chapter(Paragraph(2, 1)));
    for (int page = 1; page <= 4; ++page)
        m_server.Serve("/toc/" + std::to_string(page) + ".html", Contents(page));
    m_server.Route("POST", "/post-search", [](const httplib::Request &request, httplib::Response &response) {
        const std::string key = FormValue(request.body, "searchkey");
        const bool typed = FormValue(request.body, "type") == "all";
        // Results come only when the body carries a non-empty searchkey and a type of exactly
        // "all". Anything else gets the zero-results page.
        response.set_content(key.empty() || !typed ? Page("共搜索到0部") : SearchRows(key), "text/html");
    });
    m_server.Route("GET", "/find/([^/]+)/list.html", [](const httplib::Request &request, httplib::Response &response) {
        // httplib hands the path decoded.
        response.set_content(SearchRows(request.matches[1]), "text/html");
    });
    m_server.Route("GET", "/book/([^/]+)/", [](const httplib::Request &request, httplib::Response &response) {
        const std::string work = request.matches[1];
        // The members' work page is where the site logs a reader in.
        if (work == "members")
            response.set_header("Set-Cookie", "sid=s3cret; Path=/");
        response.set_content(Page("<h1>" + work + "</h1><a id=toc href='" + ContentsOf(work) + "'>目录</a>"),
                             "text/html");
    });
    m_server.Serve("/split/toc.html", Page("<ul>" + Row("1.html", "第1章") + Row("2.html", "第2章") + "</ul>"));
    m_server.Serve("/junk/toc.html", Page("<ul>" + Row("1.html", "第8章") + "</ul>"));
    m_server.Route("GET", "/c/([0-9]+).html", [](const httplib::Request &request, httplib::Response &response) {
        // Serves only paragraph 1 of chapter N, for any N that the route admits.
        response.set_content(Chapter(Paragraph(std::stoi(request.matches[1]), 1)), "text/html");
    });
    m_server.Route("GET", "/guarded/(.*)", [this](const httplib::Request &request, httplib::Response &response) {
        const std::string referer = request.get_header_value("Referer");
        // The request needs the exact User-Agent and a Referer that starts with this site's root
        // URL. rfind at position 0 works as a prefix test.
        if (request.get_header_value("User-Agent") != "QuilloraTest/1" || referer.rfind(Url("/"), 0) != 0) {
            response.status = 403;
            response.set_content("forbidden", "text/plain");
            return;
        }
        response.set_content(request.matches[1] == "toc.html" ? Page("<ul>" + Row("1.html", "第5章") + "</ul>")
                                                              : Chapter(Paragraph(5, 1)),
                             "text/html");
    });
    m_server.Route("GET", "/login.html", [](const httplib::Request &, httplib::Response &response) {
        response.set_header("Set-Cookie", "sid=s3cret; Path=/");
        response.set_content(Page("<p>welcome</p>"), "text/html");
    });
    m_server.Route("GET", "/members/(.*)", [](const httplib::Request &request, httplib::Response &response) {
        if (request.get_header_value("Cookie").find("sid=s3cret") == std::string::npos) {
            response.status = 403;
            response.set_content("log in first", "text/plain");
            return;
        }
        response.set_content(request.matches[1] == "toc.html" ? Page("<ul>" + Row("1.html", "第6章") + "</ul>")
                                                              : Chapter(Paragraph(6, 1)),
                             "text/html");
    });
    m_server.Serve("/junk/1.html", Chapter(Paragraph(8, 1) + "<br>本站网址：www.example.com<br>" + Paragraph(8, 2) +
                                           "<br>(1/2) 点击下一页继续阅读<br>" + Paragraph(8, 3)));
}

ActiveSource DemandingSite::Source(const std::string &searchAddressPath) const
{
    ActiveSource source;
    source.name = Utf8ToGbk("苛刻书站");
    source.searchAddress = Url(searchAddressPath);
    // Search rows and chapter rows capture the address and then the title. The contents pattern
    // captures the link on the work page. The chapter pattern takes the body lazily up to the
    // first </div>, and [\s\S] lets it span line breaks.
    source.searchList = "<a class=r href='(.*?)'>(.*?)</a>";
    source.tableOfContents = "<a id=toc href='(.*?)'>";
    source.chapterLink = "<li><a href='(.*?)'>(.*?)</a></li>";
    source.chapterContent = "<div id=c>([\\s\\S]*?)</div>";
    return source;
}
