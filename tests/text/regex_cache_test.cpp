#include "text/RegexCache.h"
#include "text/RegexEngine.h"
#include "text/RegexMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RegexCacheTest, CompilesEachExpressionAndOptionsOnce)
{
    RegexCache cache(8, 1 << 20);
    const auto first = cache.Get("a(b)", true, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.Get("a(b)", true, true), first);
    EXPECT_EQ(cache.Current().compiles, 1u);
    // Other options make another program.
    EXPECT_NE(cache.Get("a(b)", false, true), first);
    EXPECT_NE(cache.Get("a(b)", true, false), first);
    EXPECT_EQ(cache.Current().compiles, 3u);
    // An expression that cannot be used is remembered as such.
    EXPECT_FALSE(cache.Get("(", true, true));
    EXPECT_FALSE(cache.Get("(", true, true));
    EXPECT_EQ(cache.Current().compiles, 4u);
}

TEST(RegexCacheTest, LeastRecentlyUsedGoesFirst)
{
    RegexCache cache(2, 1 << 20);
    const auto a = cache.Get("a", true, true);
    cache.Get("b", true, true);
    cache.Get("a", true, true); // a is now the most recent
    cache.Get("c", true, true); // b goes
    EXPECT_EQ(cache.Current().entries, 2u);
    EXPECT_EQ(cache.Get("a", true, true), a);
    EXPECT_EQ(cache.Current().compiles, 3u);
    cache.Get("b", true, true);
    EXPECT_EQ(cache.Current().compiles, 4u);
}

TEST(RegexCacheTest, StaysWithinItsBytesAndProgramsOutliveIt)
{
    RegexCache probe(1, 1 << 20);
    probe.Get("(x)(y)", true, true);
    const size_t one = probe.Current().bytes;
    ASSERT_GT(one, 0u);

    RegexCache cache(100, 3 * one);
    const auto kept = cache.Get("(x)(y)", true, true);
    for (char c = 'a'; c <= 'z'; ++c) {
        cache.Get(std::string("(") + c + ")(y)", true, true);
        EXPECT_LE(cache.Current().bytes, 3 * one);
    }
    EXPECT_LE(cache.Current().entries, 3u);
    // Dropped from the cache, still usable by whoever holds it.
    EXPECT_EQ(MatchAll(*kept, "axyb").Count(), 1u);

    RegexCache tiny(100, 16); // smaller than any program: nothing kept, each Get still answers
    EXPECT_TRUE(tiny.Get("a", true, true));
    EXPECT_EQ(tiny.Current().entries, 0u);
}

// Searches on several threads at once share the compiled programs: every
// thread gets every match, and the cache stays within its bounds.
TEST(RegexCacheTest, ThreadsShareTheCompiledExpressions)
{
    RegexCache cache(6, 1 << 20);
    std::string page;
    for (int i = 0; i < 200; ++i)
        page += "<a href=\"/" + std::to_string(i) + ".html\">t" + std::to_string(i % 10) + "</a>\n";
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 100; ++round) {
                const int digit = (round + t) % 10; // ten expressions over six places
                const auto program = cache.Get("<a href=\"(/\\d+\\.html)\">t" + std::to_string(digit) + "<", true, true);
                if (!program || MatchAll(*program, page).Count() != 20)
                    ++wrong[t];
                RegexEngine engine;
                if (!engine.Search("href=\"/(\\d+)\\.html\">t" + std::to_string(digit), page, true) ||
                    engine.MatchCount() != 20 || engine.SubMatch(1, 1) != std::to_string(digit))
                    ++wrong[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_LE(cache.Current().entries, 6u);
}

TEST(RegexCacheTest, EnginesReuseTheSharedCache)
{
    const std::string pattern = "cache(d) once";
    const size_t before = RegexCache::Shared().Current().compiles;
    for (int i = 0; i < 5; ++i) {
        RegexEngine engine;
        ASSERT_TRUE(engine.Search(pattern, "a cached once", true));
        EXPECT_EQ(engine.SubMatch(1, 1), "d");
    }
    EXPECT_EQ(RegexCache::Shared().Current().compiles, before + 1);
}

} // namespace
