/*
 * Runs a table of reading cases against a local site whose pages want more than a plain GET:
 * multi-page chapters and contents, POST or mid-address search, required headers, an earlier
 * cookie and junk lines. Each case adjusts a copy of the site's source, prepares a fetcher with a
 * work folder and reads through the chapter, contents or search workflow. It then checks that the
 * expected fragments appear in order, that the forbidden ones are absent, and the reason a
 * next-page walk stopped. Further tests show the guarded pages refuse a bare source, the cookie
 * jar outlives its fetcher as an owner-only file, and a full download stitches and cleans a
 * chapter while sending the source's header on every page.
 */
#include "novel/DownloadEngine.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/SiteRequests.h"
#include "novel/WorkDetails.h"
#include "support/DemandingSite.h"
#include "support/FileBytes.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace
{

// The workflows take and return GBK text, as the readers below decode it with GbkToUtf8, so every
// expression, keyword and title written here in UTF-8 is converted first.
std::string G(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

// What one case reads through the workflows: the text a reader or a list
// would show (UTF-8).
struct Read {
    std::string text;
    std::string stop; // why a next-page walk stopped, English; empty without one
};

struct DemandCase {
    const char *name;
    std::function<void(ActiveSource &)> extras;   // what the source is given
    std::function<Read(NovelFetcher &, const ActiveSource &, DemandingSite &)> read;
    std::vector<std::string> expected;   // every one is in the text, in this order
    std::vector<std::string> unexpected; // none is
    // The expected English stop reason; empty for cases whose source has no next-page expression.
    const char *stop;
};

// `next` is the following chapter's address, so a walk that reaches it stops there instead of
// reading on into the next chapter.
Read Chapter(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address,
             const std::string &next = {})
{
    const ChapterReadOutcome chapter = FetchChapter(fetcher, source, address, nullptr, next);
    // The stop is reported only when a chapter walk was configured; otherwise it is empty, so
    // cases without the expression expect "".
    return {GbkToUtf8(chapter.text), source.extras.chapterNextPage.empty() ? "" : NextPageStopEn(chapter.nextPages.stop)};
}

Read Rows(NovelFetcher &fetcher, const ActiveSource &source, const std::string &address)
{
    const ContentsOutcome contents = FetchContents(fetcher, source, address);
    // Titles are joined with "|" so that a row read twice shows up as a repeated pair such as
    // "第3章|第3章".
    std::string text;
    for (const ChapterRow &row : contents.chapters)
        text += GbkToUtf8(row.title) + "|";
    return {text, source.extras.contentsNextPage.empty() ? "" : NextPageStopEn(contents.nextPages.stop)};
}

Read Search(NovelFetcher &fetcher, const ActiveSource &source)
{
    // The keyword is passed in GBK, like every other text the workflows receive.
    const SearchOutcome search = FetchSearchPage(fetcher, source, G("深海"), {});
    std::string text;
    for (const SearchRow &row : search.rows)
        text += GbkToUtf8(row.name) + "|";
    return {text, ""};
}

class DemandingSiteTest : public ::testing::TestWithParam<DemandCase>
{
  protected:
    void SetUp() override { ASSERT_TRUE(site.Start()); }

    DemandingSite site;
    TempFolder folder;
};

// The source is copied and changed before PrepareFetcher, so the fetcher is set up with the case's
// extras, such as cookies and headers.
TEST_P(DemandingSiteTest, ReadsThePageWhole)
{
    ActiveSource source = site.Source();
    GetParam().extras(source);
    NovelFetcher fetcher;
    PrepareFetcher(fetcher, source, folder.path());
    const Read read = GetParam().read(fetcher, source, site);
    // `at` moves past each match, which enforces order. For expected {"A","B"} in "B A B", A is
    // found at 2, then the search for B starts at 3 and finds it at 4.
    size_t at = 0;
    for (const std::string &part : GetParam().expected) {
        const size_t found = read.text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' missing or out of order in: " << read.text;
        at = found + part.size();
    }
    for (const std::string &part : GetParam().unexpected)
        EXPECT_EQ(read.text.find(part), std::string::npos) << "'" << part << "' in: " << read.text;
    EXPECT_EQ(read.stop, GetParam().stop);
}

// A case that leaves the source exactly as the site gives it.
const auto kNothing = [](ActiveSource &) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, DemandingSiteTest,
    ::testing::Values(
        DemandCase{"chapter_over_three_pages",
                   [](ActiveSource &s) { s.extras.chapterNextPage = G("<a href='([^']*)'>下一页</a>"); },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       // Chapter 2's address is given as the next chapter, so the walk reads pages
                       // 1 to 3 and stops at the link to chapter 2. Paragraph (2, 1) must then be
                       // absent.
                       return Chapter(f, s, site.Url("/split/1.html"), site.Url("/split/2.html"));
                   },
                   {DemandingSite::Paragraph(1, 1), DemandingSite::Paragraph(1, 2), DemandingSite::Paragraph(1, 3)},
                   {DemandingSite::Paragraph(2, 1)},
                   "the next page is the next chapter"},
        DemandCase{"chapter_without_the_expression_is_its_first_page", kNothing,
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       // Without a next-page expression only the first page is read, and no stop
                       // reason is reported.
                       return Chapter(f, s, site.Url("/split/1.html"));
                   },
                   {DemandingSite::Paragraph(1, 1)},
                   {DemandingSite::Paragraph(1, 2)},
                   ""},
        DemandCase{"chapter_walk_bounded_in_pages",
                   [](ActiveSource &s) {
                       s.extras.chapterNextPage = G("<a href='([^']*)'>下一页</a>");
                       // A limit of one next page reads pages 1 and 2 only, and the stop names the
                       // limit.
                       s.extras.maxNextPages = 1;
                   },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       return Chapter(f, s, site.Url("/split/1.html"));
                   },
                   {DemandingSite::Paragraph(1, 1), DemandingSite::Paragraph(1, 2)},
                   {DemandingSite::Paragraph(1, 3)},
                   "the limit of next pages was reached"},
        DemandCase{"contents_over_four_pages_with_a_repeated_row",
                   [](ActiveSource &s) { s.extras.contentsNextPage = G("<a class=next href='(.*?)'>"); },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       // The contents span several pages, and the walk stops when a next link
                       // points at a page already read. The repeated row must not appear twice in
                       // the joined titles.
                       return Rows(f, s, site.Url("/toc/1.html"));
                   },
                   {"第1章|第2章|第3章|第4章|第5章|第6章|第7章|第8章|第9章|第10章|第11章|第12章|"},
                   {"第3章|第3章"},
                   "the next page is one already read"},
        DemandCase{"search_with_post",
                   [](ActiveSource &s) {
                       // The part of the address before "/find/" is kept and the path is replaced,
                       // and {key} in the body receives the keyword.
                       s.searchAddress = s.searchAddress.substr(0, s.searchAddress.find("/find/")) + "/post-search";
                       s.extras.searchBody = "searchkey={key}&type=all";
                   },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &) { return Search(f, s); },
                   {"深海来信|"},
                   {},
                   ""},
        DemandCase{"keyword_in_the_middle_of_the_address",
                   [](ActiveSource &s) { s.searchAddress += "{key}/list.html"; },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &) { return Search(f, s); },
                   {"深海来信|"},
                   {},
                   ""},
        DemandCase{"page_needing_user_agent_and_referer",
                   [](ActiveSource &s) {
                       // Headers are given one per line. The Referer is the site's root, taken
                       // from the search address the same way as the POST case.
                       s.extras.requestHeaders = "User-Agent: QuilloraTest/1\nReferer: " +
                                                 s.searchAddress.substr(0, s.searchAddress.find("/find/")) + "/";
                   },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       return Chapter(f, s, site.Url("/guarded/1.html"));
                   },
                   {DemandingSite::Paragraph(5, 1)},
                   {},
                   ""},
        DemandCase{"page_needing_an_earlier_cookie",
                   [](ActiveSource &s) { s.extras.keepCookies = true; },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       // The login page is fetched first so its cookie is held when the members
                       // page is asked for.
                       FetchWorkPage(f, s, site.Url("/login.html"), {});
                       return Chapter(f, s, site.Url("/members/1.html"));
                   },
                   {DemandingSite::Paragraph(6, 1)},
                   {},
                   ""},
        DemandCase{"junk_lines_cleaned",
                   [](ActiveSource &s) {
                       // One rule per line, "pattern =>" with nothing after the arrow, so each
                       // line that matches is removed.
                       s.extras.textRules = G("^本站网址：.*$ =>\n^\\(\\d+/\\d+\\) 点击下一页继续阅读$ =>");
                   },
                   [](NovelFetcher &f, const ActiveSource &s, DemandingSite &site) {
                       return Chapter(f, s, site.Url("/junk/1.html"));
                   },
                   {DemandingSite::Paragraph(8, 1), DemandingSite::Paragraph(8, 2), DemandingSite::Paragraph(8, 3)},
                   {"本站网址", "点击下一页"},
                   ""}),
    [](const ::testing::TestParamInfo<DemandCase> &info) { return std::string(info.param.name); });

// The same pages read with the source as the site gives it come back empty with 403. This shows
// that the extras in the cases above are what open them.
TEST(DemandingSiteRefusals, WithoutTheirExtrasTheGuardedPagesGiveNothing)
{
    DemandingSite site;
    ASSERT_TRUE(site.Start());
    NovelFetcher fetcher;
    const ActiveSource source = site.Source();
    for (const char *path : {"/guarded/1.html", "/members/1.html"}) {
        const ChapterReadOutcome chapter = FetchChapter(fetcher, source, site.Url(path));
        EXPECT_EQ(chapter.text, "") << path;
        EXPECT_EQ(chapter.report.httpStatus, 403) << path;
    }
}

// The fetcher lives in an inner scope, so the jar must already be on disk once it is destroyed.
TEST(DemandingSiteCookies, TheJarIsTheOwnersAloneAndOutlivesTheFetcher)
{
    DemandingSite site;
    ASSERT_TRUE(site.Start());
    TempFolder folder;
    ActiveSource source = site.Source();
    source.extras.keepCookies = true;
    {
        NovelFetcher fetcher;
        PrepareFetcher(fetcher, source, folder.path());
        FetchWorkPage(fetcher, source, site.Url("/login.html"), {});
    }
    struct stat info {};
    ASSERT_EQ(::stat(CookieJarFile(folder.path(), source.name).c_str(), &info), 0);
    // Only the owner may read or write the jar.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A later run reads the chapter with the cookie of the earlier one.
    NovelFetcher later;
    // A fresh fetcher prepared with the same folder and source loads the earlier jar, which is the
    // only way it can hold the cookie.
    PrepareFetcher(later, source, folder.path());
    EXPECT_NE(FetchChapter(later, source, site.Url("/members/1.html")).text, "");
}

TEST(DemandingSiteDownload, SavesTheWholeChapterCleaned)
{
    DemandingSite site;
    ASSERT_TRUE(site.Start());
    TempFolder folder;
    DownloadWork work;
    work.source = site.Source();
    work.source.extras.chapterNextPage = G("<a href='([^']*)'>下一页</a>");
    // The text "第1章第2段" is replaced by "(middle)", so finding "(middle)" in the file shows the
    // rules ran on the stitched text.
    work.source.extras.textRules = G("第1章第2段 => (middle)");
    work.source.extras.requestHeaders = "X-Test: 1";
    work.name = G("分页之书");
    work.address = site.Url("/book/");
    work.chapters = {{1, G("第1章"), site.Url("/split/1.html")}, {2, G("第2章"), site.Url("/split/2.html")}};
    const DownloadSummary summary = DownloadEngine().Run(folder.path(), work, {1, 2});
    // On failure, the first chapter's reason is printed to explain why.
    ASSERT_EQ(summary.counts.saved, 2) << (summary.chapters.empty() ? "" : summary.chapters[0].ReasonEn());
    const std::string first = GbkToUtf8(ReadFileBytes(summary.folder / summary.chapters[0].fileName));
    EXPECT_NE(first.find(DemandingSite::Paragraph(1, 1)), std::string::npos) << first;
    EXPECT_NE(first.find("(middle)"), std::string::npos) << first;
    EXPECT_NE(first.find(DemandingSite::Paragraph(1, 3)), std::string::npos) << first;
    // The next-page walk of chapter 1 stops at chapter 2's address, so chapter 2's text never
    // enters chapter 1's file.
    EXPECT_EQ(first.find(DemandingSite::Paragraph(2, 1)), std::string::npos) << first;
    // Every page of the download went out with the source's header.
    int split = 0;
    for (const ReceivedRequest &request : site.server().Requests()) {
        if (request.target.rfind("/split/", 0) == 0) {
            ++split;
            EXPECT_EQ(request.Header("X-Test"), "1") << request.target;
        }
    }
    // Pins the number of /split/ requests. Without it, the header check above would also pass if
    // none were counted.
    EXPECT_EQ(split, 4);
}

} // namespace
