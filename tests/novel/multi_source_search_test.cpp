#include "novel/MultiSourceSearch.h"
#include "novel/NovelFetcher.h"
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

std::string G(const char *utf8)
{
    return Utf8ToGbk(utf8);
}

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
    SearchSource dead{"9", site.Source(false), {}};
    dead.source.name = G("死站");
    dead.source.searchAddress = "http://127.0.0.1:" + std::to_string(RawServer::UnusedPort()) + "/search/";
    const std::vector<SearchSource> sources = {FromSite(site, "1", true), dead, FromSite(site, "2", false)};

    std::vector<size_t> order;
    MultiSourceSearch::Options options;
    options.timeoutSeconds = 10;
    const std::vector<SourceSearchResult> results = MultiSourceSearch::Run(
        sources, G("青云"), options, [&order](const SourceSearchResult &r) { order.push_back(r.index); });

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(order.size(), 3u);
    for (size_t i : {0u, 2u}) {
        const SourceSearchResult &r = results[i];
        EXPECT_EQ(r.status, SourceSearchStatus::Rows) << r.reasonEn;
        ASSERT_EQ(r.rows.size(), 1u) << i;
        EXPECT_EQ(GbkToUtf8(r.rows[0].name), "青云剑客&侠");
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
    EXPECT_EQ(results[0].reasonZh, "暂不数据，请换其他的采集源");
}

// A fetcher that answers at once for "fast" addresses and otherwise waits
// until it is told to stop, like a site that never answers.
class StallingFetcher : public NovelFetcher {
public:
    explicit StallingFetcher(std::atomic<int> &stopped) : m_stopped(stopped) {}
    std::string FetchPage(const std::string &address, FetchMode, Transcoding, FetchReport *report) override
    {
        if (address.find("fast") != std::string::npos)
            return "<a class=\"name\" href=\"/b/\">Book</a>";
        while (cancelFlag() == nullptr || !cancelFlag()->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++m_stopped;
        if (report != nullptr)
            report->error = FetchError::Cancelled;
        return {};
    }

private:
    std::atomic<int> &m_stopped;
};

SearchSource Fake(const char *id, const char *address)
{
    SearchSource source;
    source.id = id;
    source.source.searchAddress = address;
    source.source.searchList = G("<a class=#引号name#引号 href=#引号(.*?)#引号>(.*?)</a>");
    return source;
}

TEST(MultiSourceSearchTest, ASlowSourceTimesOutWithoutHoldingUpTheOthers)
{
    std::atomic<int> stopped{0};
    MultiSourceSearch::Options options;
    options.timeoutSeconds = 1;
    options.parallel = 1; // the slow one must not keep the fast one from starting
    options.fetchers = [&stopped] { return std::make_unique<StallingFetcher>(stopped); };
    std::vector<SourceSearchStatus> seen;
    const auto results = MultiSourceSearch::Run({Fake("1", "slow/"), Fake("2", "fast/")}, "", options,
                                                [&seen](const SourceSearchResult &r) { seen.push_back(r.status); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].status, SourceSearchStatus::TimedOut);
    EXPECT_EQ(results[0].reasonEn, "timed out after 1 s");
    EXPECT_EQ(results[0].reasonZh, "超时（1 秒）");
    EXPECT_EQ(results[1].status, SourceSearchStatus::Rows);
    EXPECT_EQ(results[1].rows.size(), 1u);
    EXPECT_EQ(seen, (std::vector<SourceSearchStatus>{SourceSearchStatus::TimedOut, SourceSearchStatus::Rows}));
    EXPECT_EQ(stopped.load(), 1); // the slow fetch was told to stop and its thread ended
}

TEST(MultiSourceSearchTest, CancellingStopsEverySourceStillRunning)
{
    std::atomic<int> stopped{0};
    std::atomic<bool> cancel{false};
    MultiSourceSearch::Options options;
    options.timeoutSeconds = 60;
    options.parallel = 2;
    options.cancel = &cancel;
    options.fetchers = [&stopped] { return std::make_unique<StallingFetcher>(stopped); };
    std::thread stopper([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto results = MultiSourceSearch::Run({Fake("1", "slow/"), Fake("2", "fast/"), Fake("3", "slow/"),
                                                 Fake("4", "slow/")},
                                                "", options);
    stopper.join();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].status, SourceSearchStatus::Cancelled);
    EXPECT_EQ(results[1].status, SourceSearchStatus::Rows);
    EXPECT_EQ(results[3].status, SourceSearchStatus::Cancelled); // never started
    EXPECT_EQ(results[3].reasonEn, "cancelled");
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
    TempFolder folder;
    SourceStore store;
    ASSERT_TRUE(store.Create(folder.path() / SourceStore::kFileName));
    for (const char *name : {"a", "b", "c"}) {
        ActiveSource source;
        source.name = name;
        source.searchList = G("href=Torva替换(.*?)Torva替换");
        ASSERT_TRUE(store.Insert(source, "d"));
    }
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

    ASSERT_TRUE(store.WritePicks({"3", "1"}, true));
    scope = SearchScopeFromStore(store);
    EXPECT_TRUE(scope.picked);
    ASSERT_EQ(ids(scope), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(scope.sources[0].source.searchList, "href='(.*?)'");
    EXPECT_EQ(scope.sources[1].choices.keywordForm, KeywordForm::Escape);
    EXPECT_EQ(scope.sources[1].choices.fetchMode, FetchMode::Browser);
    EXPECT_EQ(scope.sources[1].choices.transcoding, Transcoding::Default);
    EXPECT_EQ(scope.sources[0].choices.transcoding, Transcoding::Gbk); // none stored: the window's initial ones

    // The last ticked source deleted: every source again.
    ASSERT_TRUE(store.Delete("1"));
    ASSERT_TRUE(store.WritePicks({"3"}, false));
    scope = SearchScopeFromStore(store);
    EXPECT_FALSE(scope.picked);
    EXPECT_EQ(ids(scope), (std::vector<std::string>{"2", "3"}));
}
