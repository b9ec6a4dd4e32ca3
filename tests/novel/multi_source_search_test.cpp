/*
 * Tests MultiSourceSearch::Run, which searches several sources at once and returns one result per
 * source in input order, each with a status of rows, nothing found, failed, timed out or cancelled
 * and a reason in English and Chinese. The fixture site serves both GBK and UTF-8 flavors; beside
 * it stand an unused port and a server that never answers. The tests check that each source keeps
 * its own choices, that a slow or cancelled source holds up none of the rest, and that the
 * callback fires as results come in. A last test checks how SearchScopeFromStore chooses sources
 * from a SourceStore.
 */
#include "novel/MultiSourceSearch.h"
#include "support/FixtureSite.h"
#include "sources/SourceStore.h"
#include "support/RawServer.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Turns a UTF-8 literal into GBK bytes, the form in which the names and keywords here are passed.
std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

// The GBK flavor keeps Default transcoding and the UTF-8 flavor gets Gbk, so the two sources run
// with different choices.
SearchSource FromSite(const FixtureSite &site, const char *id, bool gbk)
{
    SearchSource source{id, site.Source(gbk), {}};
    source.source.name = G(gbk ? "甲站" : "乙站");
    source.choices.transcoding = gbk ? Transcoding::Default : Transcoding::Gbk;
    return source;
}

// Two working sources with their own choices and one dead host: the dead one
// says why, the others give their rows.
TEST(MultiSourceSearchTest, EachSourceAnswersWithItsOwnChoicesAndADeadOneSaysWhy)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    // Copies a working source but aims its search at a port with nothing listening, so only the
    // connection fails.
    SearchSource dead{"9", site.Source(false), {}};
    dead.source.name = G("死站");
    dead.source.searchAddress = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
    const std::vector<SearchSource> sources = {FromSite(site, "1", true), dead, FromSite(site, "2", false)};

    // Records result indices in the order the callback receives them.
    std::vector<size_t> order;
    MultiSourceSearch::Options options;
    options.timeoutSeconds = 10;
    const std::vector<SourceSearchResult> results = MultiSourceSearch::Run(
        sources, G("青云"), options, [&order](const SourceSearchResult &r) { order.push_back(r.index); });

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(order.size(), 3u);
    // Both live sources give the same single row in spite of their different encodings, and the
    // name comes back as GBK.
    for (size_t i : {0u, 2u}) {
        const SourceSearchResult &r = results[i];
        EXPECT_EQ(r.status, SourceSearchStatus::Rows) << r.reasonEn;
        ASSERT_EQ(r.rows.size(), 1u) << i;
        EXPECT_EQ(GbkToUtf8(r.rows[0].name), "青云剑客&侠");
        // Each result carries its source, so result i belongs to input i.
        EXPECT_EQ(r.source.id, sources[i].id);
        EXPECT_EQ(r.reasonEn, "");
    }
    EXPECT_EQ(results[1].status, SourceSearchStatus::Failed);
    EXPECT_EQ(results[1].source.source.name, G("死站"));
    EXPECT_TRUE(results[1].rows.empty());
    EXPECT_FALSE(results[1].reasonEn.empty());
    EXPECT_FALSE(results[1].reasonZh.empty());
}

TEST(MultiSourceSearchTest, TheSitesOwnEmptyAnswerIsNoFailure)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    const std::vector<SourceSearchResult> results =
        MultiSourceSearch::Run({FromSite(site, "1", false)}, G("没有这本书"), {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, SourceSearchStatus::NothingFound);
    // The Chinese reason for an empty search is this fixed message.
    EXPECT_EQ(results[0].reasonZh, "暂不数据，请换其他的采集源");
}

// The site's own error page (a 404 with a body) that lists nothing is a
// failure named by its status, not an empty search.
TEST(MultiSourceSearchTest, AnErrorPageThatListsNothingIsAFailure)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    SearchSource errorPage = FromSite(site, "1", false);
    // Aims the search at a page the fixture answers with a 404 and a body; the keyword is empty.
    errorPage.source.searchAddress = site.SiteUrl(false) + "/book/999/";
    const std::vector<SourceSearchResult> results = MultiSourceSearch::Run({errorPage}, "", {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, SourceSearchStatus::Failed);
    // The reason is only the status, worded alike in both languages.
    EXPECT_EQ(results[0].reasonEn, "HTTP 404");
    EXPECT_EQ(results[0].reasonZh, "HTTP 404");
}

// A site that takes every connection and never answers.
RawServer Hanging()
{
    // Holds each connection for 30 s without a reply, longer than every timeout below.
    return RawServer([](const ReceivedRequest &, RawConnection &peer) { peer.Wait(30000); });
}

SearchSource HangingSource(const FixtureSite &site, const RawServer &server, const char *id)
{
    SearchSource source = FromSite(site, id, false);
    source.source.searchAddress = server.Url("/search/");
    return source;
}

TEST(MultiSourceSearchTest, ASlowSourceTimesOutWithoutHoldingUpTheOthers)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    RawServer hanging = Hanging();
    ASSERT_TRUE(hanging.Started());
    MultiSourceSearch::Options options;
    // A one-second limit, which both reasons quote.
    options.timeoutSeconds = 1;
    std::vector<SourceSearchStatus> seen;
    const auto start = std::chrono::steady_clock::now();
    const auto results = MultiSourceSearch::Run({HangingSource(site, hanging, "1"), FromSite(site, "2", false)},
                                                G("青云"), options,
                                                [&seen](const SourceSearchResult &r) { seen.push_back(r.status); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, SourceSearchStatus::TimedOut);
    EXPECT_EQ(results[0].reasonEn, "timed out after 1 s");
    EXPECT_EQ(results[0].reasonZh, "超时（1 秒）");
    EXPECT_EQ(results[1].status, SourceSearchStatus::Rows);
    EXPECT_EQ(results[1].rows.size(), 1u);
    // Both asked at once: the answer comes first, and the silent site is
    // left at its limit, not at the server's patience.
    EXPECT_EQ(seen, (std::vector<SourceSearchStatus>{SourceSearchStatus::Rows, SourceSearchStatus::TimedOut}));
    // 20 s is below the hanging server's 30 s, so the timed-out request was dropped rather than
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MultiSourceSearchTest, CancellingStopsEverySourceStillRunning)
{
    FixtureSite site;
    ASSERT_TRUE(site.ok());
    RawServer hanging = Hanging();
    ASSERT_TRUE(hanging.Started());
    std::atomic<bool> cancel{false};
    MultiSourceSearch::Options options;
    // With a 60 s limit, only the cancel flag can end the hanging sources within the test's bound.
    options.timeoutSeconds = 60;
    options.cancel = &cancel;
    // Raises the flag from another thread after 300 ms; Run sees it through the pointer in the
    // options.
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const auto results = MultiSourceSearch::Run({HangingSource(site, hanging, "1"), FromSite(site, "2", false),
                                                 HangingSource(site, hanging, "3"), HangingSource(site, hanging, "4")},
                                                G("青云"), options);
    stopper.join();
    ASSERT_EQ(results.size(), 4u);
    // The one live source still gives its rows.
    EXPECT_EQ(results[1].status, SourceSearchStatus::Rows);
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(results[i].status, SourceSearchStatus::Cancelled) << i;
        EXPECT_EQ(results[i].reasonEn, "cancelled");
    }
    // Well under the 60 s limit, so cancelling, not timing out, ended the hanging sources.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(MultiSourceSearchTest, NoSourcesEndAtOnce)
{
    EXPECT_TRUE(MultiSourceSearch::Run({}, "x", {}).empty());
}

} // namespace

// What a search across sources covers: every source while none is ticked,
// else just the ticked ones, each with its stored choices and its
// expressions as typed.
TEST(SearchScopeTest, TheTickedSourcesOrEveryOne)
{
    // The three inserted sources get ids "1", "2" and "3" in insertion order, as the first scope
    // shows.
    TempFolder folder;
    SourceStore store;
    ASSERT_TRUE(store.Create(folder.path() / SourceStore::kFileName));
    for (const char *name : {"a", "b", "c"}) {
        ActiveSource source;
        source.name = name;
        // Stored with markers that, as checked below, read back in the scope as single quotes.
        source.searchList = G("href=Torva替换(.*?)Torva替换");
        ASSERT_TRUE(store.Insert(source, "d"));
    }
    // Only source 3 gets stored choices.
    ASSERT_TRUE(store.WriteChoices("3", {KeywordForm::Escape, FetchMode::Browser, TranscodingChoice::Default}));
    const auto ids = [](const SearchScope &scope) {
        std::vector<std::string> found;
        for (const SearchSource &source : scope.sources)
            found.push_back(source.id);
        return found;
    };

    SearchScope scope = SearchScopeFromStore(store);
    EXPECT_FALSE(scope.picked);
    EXPECT_EQ(ids(scope), (std::vector<std::string>{"1", "2", "3"}));

    // Picks are written as "3", "1", yet the scope lists them in id order.
    ASSERT_TRUE(store.WritePicks({"3", "1"}, true));
    scope = SearchScopeFromStore(store);
    EXPECT_TRUE(scope.picked);
    ASSERT_EQ(ids(scope), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(scope.sources[0].source.searchList, "href='(.*?)'");
    EXPECT_EQ(scope.sources[1].choices.keywordForm, KeywordForm::Escape);
    EXPECT_EQ(scope.sources[1].choices.fetchMode, FetchMode::Browser);
    EXPECT_EQ(scope.sources[1].choices.transcoding, Transcoding::Default);
    // Source 1 has no stored choices, so it falls back to Gbk transcoding.
    EXPECT_EQ(scope.sources[0].choices.transcoding, Transcoding::Gbk); // none stored: the window's initial ones

    // The last ticked source deleted: every source again.
    ASSERT_TRUE(store.Delete("1"));
    // After source 1 is deleted and the picks are rewritten with false, the scope is no longer
    // picked and covers both remaining sources.
    ASSERT_TRUE(store.WritePicks({"3"}, false));
    scope = SearchScopeFromStore(store);
    EXPECT_FALSE(scope.picked);
    EXPECT_EQ(ids(scope), (std::vector<std::string>{"2", "3"}));
}
