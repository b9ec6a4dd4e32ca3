#include "CliRun.h"

#include "sources/SourceStore.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

class SourcesExtrasCommandTest : public ::testing::Test
{
  protected:
    CliRun Sources(std::vector<std::string> args)
    {
        args.insert(args.begin(), "sources");
        args.push_back("--folder");
        args.push_back(folder.path().string());
        return RunCliInMemory(args);
    }

    // Adds a complete source with `extra` options; its ID.
    std::string Add(std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"add",
                                         "--name",
                                         "站",
                                         "--search-address",
                                         "http://127.0.0.1:1/s?q=",
                                         "--search-list",
                                         "<a href=\"(.*?)\">(.*?)</a>",
                                         "--toc",
                                         "toc=\"(.*?)\"",
                                         "--chapter-link",
                                         "<dd><a href=\"(.*?)\">(.*?)</a>",
                                         "--chapter-content",
                                         "<div>([\\s\\S]*?)</div>"};
        args.insert(args.end(), extra.begin(), extra.end());
        const CliRun run = Sources(args);
        EXPECT_EQ(run.code, ExitOk) << run.err;
        return run.out.substr(run.out.rfind(' ') + 1, run.out.size() - run.out.rfind(' ') - 2);
    }

    SourceExtras Extras(const std::string &id)
    {
        SourceStore store;
        store.Open(folder.path() / SourceStore::kFileName);
        return store.ReadExtras(id);
    }

    TempFolder folder;
};

TEST_F(SourcesExtrasCommandTest, AddAndModifyTakeEveryExtra)
{
    const std::string id =
        Add({"--headers", "User-Agent: R/1\nReferer: http://127.0.0.1:1/", "--keep-cookies", "yes", "--delay", "300",
             "--parallel", "2", "--proxy", "socks5://u:pw@127.0.0.1:1080", "--search-body", "k={key}&p={page}",
             "--search-content-type", "application/x-www-form-urlencoded; charset=gbk", "--chapter-next",
             "<a href='(.*?)'>next</a>", "--toc-next", "<a href='(.*?)'>more</a>", "--next-pages", "9",
             "--text-rules", "junk.* =>\n(\\d+)/\\d+ => $1", "--title-rules", "^Chapter =>"});
    SourceExtras extras = Extras(id);
    EXPECT_EQ(extras.requestHeaders, "User-Agent: R/1\nReferer: http://127.0.0.1:1/");
    EXPECT_TRUE(extras.keepCookies);
    EXPECT_EQ(extras.delayMs, 300);
    EXPECT_EQ(extras.parallel, 2);
    EXPECT_EQ(extras.proxy, "socks5://u:pw@127.0.0.1:1080");
    EXPECT_EQ(extras.searchBody, "k={key}&p={page}");
    EXPECT_EQ(extras.maxNextPages, 9);
    EXPECT_EQ(extras.titleRules, "^Chapter =>");

    // The list shows them, the proxy's password hidden.
    const CliRun list = Sources({"list", "--json"});
    ASSERT_EQ(list.code, ExitOk) << list.err;
    EXPECT_EQ(list.out.find("pw@"), std::string::npos);
    const nlohmann::json row = nlohmann::json::parse(list.out).at("sources").back();
    EXPECT_EQ(row["extras"]["keepCookies"], "1");
    EXPECT_EQ(row["extras"]["proxy"], "socks5://u:***@127.0.0.1:1080");

    // Modify changes only what it is given; "default" and "" clear.
    const CliRun modified = Sources({"modify", id, "--delay", "default", "--proxy", "default", "--headers", ""});
    ASSERT_EQ(modified.code, ExitOk) << modified.err;
    extras = Extras(id);
    EXPECT_EQ(extras.delayMs, -1);
    EXPECT_EQ(extras.proxy, "");
    EXPECT_EQ(extras.requestHeaders, "");
    EXPECT_EQ(extras.parallel, 2);
    EXPECT_TRUE(extras.keepCookies);
}

struct RefusedCase {
    const char *name;
    std::vector<std::string> options;
    int code;
    const char *message;
};

class SourcesExtrasRefusedTest : public SourcesExtrasCommandTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(SourcesExtrasRefusedTest, SavesNothingAndSaysWhy)
{
    const std::string id = Add({});
    std::vector<std::string> args = {"modify", id};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const CliRun run = Sources(args);
    EXPECT_EQ(run.code, GetParam().code);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_TRUE(Extras(id).IsDefault());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourcesExtrasRefusedTest,
    ::testing::Values(
        RefusedCase{"header_injection", {"--headers", "A: 1\rB: 2"}, ExitFailure, "holds a line break"},
        RefusedCase{"header_empty_name", {"--headers", ":x"}, ExitFailure, "header name is empty"},
        RefusedCase{"rule_position", {"--text-rules", "fine =>\nbro(ken => x"}, ExitFailure,
                    "text cleaning: line 2: invalid expression at character"},
        RefusedCase{"bad_proxy", {"--proxy", "ftp://h:1"}, ExitFailure, "proxy:"},
        RefusedCase{"cookies_word", {"--keep-cookies", "maybe"}, ExitUsage, "--keep-cookies must be yes or no"},
        RefusedCase{"delay_word", {"--delay", "soon"}, ExitUsage, "--delay takes a whole number or default"},
        RefusedCase{"parallel_range", {"--parallel", "40"}, ExitFailure, "parallel requests: must be from 1 to 16"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

} // namespace
