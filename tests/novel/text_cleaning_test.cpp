/*
 * Checks text cleaning: own rules, one "pattern => replacement" per line, run in order over GBK
 * text, and each hit is recorded with its rule's line. A rule that exceeds its regex budget is
 * skipped and reported. A global rules file runs before a source's rules.
 */
#include "novel/TextCleaning.h"
#include "support/TempFolder.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

std::string G(const std::string &utf8)
{
    return Utf8ToGbk(utf8);
}

// Only the own list is filled, so no hit in these tests is global.
CleaningRules Own(const std::string &utf8Rules)
{
    CleaningRules rules;
    rules.own = ParseCleaningRules(G(utf8Rules));
    return rules;
}

TEST(TextCleaning, RulesRunInOrderWithGroupsAndSayWhatTheyHit)
{
    // The third rule matches nothing, so only two hits are recorded. The first rule's empty
    // replacement removes its line together with the line break.
    const CleanedText cleaned =
        CleanText(G("第一段\r\n本站网址：x.com\r\n(1/2) 点击下一页继续阅读\r\n第二段"),
                  Own("^本站网址：.*$\\r?\\n? =>\n^\\((\\d)/(\\d)\\) 点击下一页继续阅读$ => [$1 of $2]\n没有 => 有"));
    EXPECT_EQ(GbkToUtf8(cleaned.text), "第一段\r\n[1 of 2]\r\n第二段");
    ASSERT_EQ(cleaned.hits.size(), 2u);
    EXPECT_EQ(cleaned.hits[0].line, 1);
    EXPECT_EQ(cleaned.hits[0].matches, 1);
    EXPECT_NE(GbkToUtf8(cleaned.hits[0].before).find("本站网址"), std::string::npos);
    EXPECT_EQ(GbkToUtf8(cleaned.hits[0].after).find("本站网址"), std::string::npos);
    EXPECT_EQ(cleaned.hits[1].line, 2);
    EXPECT_TRUE(cleaned.complete());
}

TEST(TextCleaning, ARuleThatGivesUpLeavesTheTextAsTheRulesBeforeLeftIt)
{
    RegexBudget budget;
    budget.attemptSteps = 2000;
    const std::string text = std::string(40, 'a') + "!";
    // After "!" becomes "?", "(a+)+$" cannot match and backtracks past 2000 steps. It is skipped,
    // and the third rule still runs.
    const CleanedText cleaned = CleanText(text, Own("! => ?\n(a+)+$ => x\n^a => A"), budget);
    EXPECT_EQ(cleaned.text, "A" + std::string(39, 'a') + "?");
    ASSERT_EQ(cleaned.gaveUp.size(), 1u);
    EXPECT_EQ(cleaned.gaveUp[0], "line 2: (a+)+$");
    EXPECT_FALSE(cleaned.complete());
}

TEST(TextCleaning, TheGlobalListRunsFirstForEverySource)
{
    TempFolder folder;
    std::ofstream(folder.path() / std::filesystem::u8path(kGlobalRulesFileName)) << "广告 => \n";
    SourceExtras extras;
    extras.textRules = G("^\\s+$ =>");
    const CleaningRules rules = TextRulesFor(extras, folder.path());
    ASSERT_EQ(rules.global.size(), 1u);
    const CleanedText cleaned = CleanText(G("正文广告 "), rules);
    EXPECT_EQ(GbkToUtf8(cleaned.text), "正文 ");
    ASSERT_EQ(cleaned.hits.size(), 1u);
    EXPECT_TRUE(cleaned.hits[0].global);
    // Without a folder, no global file is read.
    EXPECT_TRUE(TextRulesFor(extras, {}).global.empty());
}

} // namespace
