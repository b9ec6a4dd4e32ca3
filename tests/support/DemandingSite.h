#pragma once

#include "LocalServer.h"

#include "sources/SourceRecord.h"

#include <string>

// A small site on 127.0.0.1 that asks more of a source than the usual
// novel site (see FixtureSite): each of its pages needs one of a source's
// extras to be read whole. All pages are UTF-8.
//
//   /split/1.html, 1_2.html, 1_3.html   chapter 1 over three pages ("下一页"
//                                       links; the last one leads to 2.html,
//                                       the next chapter)
//   /split/2.html                       chapter 2, one page
//   /toc/1.html .. 4.html               contents over four pages; page 2
//                                       repeats page 1's last row, page 4's
//                                       "next" leads back to page 1
//   POST /post-search                   needs "searchkey=KEY&type=all" in the body
//   /find/KEY/list.html                 the keyword in the middle of the path
//                                       (both list one work, "KEY来信", at /book/KEY/)
//   /book/WORK/                         work page of each case: WORK "split",
//                                       "pages" (/toc/1.html), "guarded",
//                                       "members" (sets the cookie), "junk";
//                                       its contents at /WORK/toc.html
//   /c/N.html                           chapter N of the four-page contents
//   /guarded/...                        403 without User-Agent "QuilloraTest/1"
//                                       and a Referer on this site
//   /login.html                         sets the cookie "sid=s3cret; Path=/"
//   /members/...                        403 without that cookie
//   /junk/1.html                        a chapter with junk lines between its
//                                       paragraphs ("本站网址：...",
//                                       "(1/2) 点击下一页继续阅读")
//
// Every chapter body is "<div id=c>...</div>", every contents row
// "<li><a href='ADDR'>TITLE</a></li>", every search row
// "<a class=r href='ADDR'>NAME</a>".
class DemandingSite
{
  public:
    DemandingSite();
    bool Start() { return m_server.Start(); }
    std::string Url(const std::string &path) const { return m_server.Url(path); }
    LocalServer &server() { return m_server; }

    // A source for the site with the six expressions filled and no extras
    // (texts in the code page).
    ActiveSource Source(const std::string &searchAddressPath = "/find/") const;

    // The paragraphs of each chapter part, as the text reads them.
    static std::string Paragraph(int chapter, int part);

  private:
    LocalServer m_server;
};
