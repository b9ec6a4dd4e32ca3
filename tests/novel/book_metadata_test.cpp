#include "novel/BookMetadata.h"
#include "novel/MergedTxt.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(BookMetadataTest, AuthorOnlyWhenTheWorkDataNamesOnePlainly)
{
    const struct {
        const char *data;
        const char *author;
    } cases[] = {
        {"作者：李青云", "李青云"},
        {"作者:李青云 状态：连载中", "李青云"},
        {"状态：连载中　作者： 李青云　字数：10万", "李青云"},
        {"类别：武侠|作者：李青云|更新：昨天", "李青云"},
        {"作者：李青云\n最新章节：第十章", "李青云"},
        {"Author: Jane Doe", "Jane Doe"},
        {"author:Jane Doe  Status: ongoing", "Jane Doe"},
        {"Author: Jane Doe Status: ongoing", "Jane Doe"},
        {"作者：李青云 ... 作者：李青云", "李青云"},
        // Nothing clear: no author rather than a made-up one.
        {"状态：连载中 共10章", ""},
        {"作者：", ""},
        {"作者的话：谢谢大家", ""},
        {"Coauthor: Someone", ""},
        {"作者：李青云 作者：王二", ""},
        {"作者：这是一段很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长的简介而不是名字", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GbkToUtf8(AuthorFromWorkData(Utf8ToGbk(c.data))), c.author) << c.data;
}

TEST(BookMetadataTest, LanguageFromTheScriptOfTheText)
{
    const struct {
        const char *text;
        const char *language;
    } cases[] = {
        {"", "zh"},
        {"第一章 山下有村。", "zh"},
        {"Chapter 1. The road ran down to the village.", "en"},
        {"第1章 Chapter One: 山下有村，村里有人。", "zh"},
        {"彼は山を下りて、村に着いた。", "ja"},
        {"그는 산을 내려와 마을에 도착했다.", "ko"},
        {"Он спустился с горы и пришёл в деревню.", "ru"},
        {"Ok", "en"},
    };
    for (const auto &c : cases) {
        ScriptTally tally;
        tally.Add(c.text);
        EXPECT_EQ(tally.Language(), c.language) << c.text;
    }
}

TEST(BookMetadataTest, BookIdentifiers)
{
    const std::string id = NewBookId();
    EXPECT_TRUE(IsBookId(id)) << id;
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(NewBookId(), id);
    const std::string volume = VolumeBookId(id, 2);
    EXPECT_TRUE(IsBookId(volume)) << volume;
    EXPECT_EQ(VolumeBookId(id, 2), volume);
    EXPECT_NE(VolumeBookId(id, 3), volume);
    for (const char *bad : {"", "not-a-uuid", "0d3f6a9e-1c2b-4d5e-8f70-11223344556", "0d3f6a9e_1c2b-4d5e-8f70-112233445566"})
        EXPECT_FALSE(IsBookId(bad)) << bad;
}

TEST(MergedTxtTest, OneLineEndThroughout)
{
    const struct {
        std::string text;
        bool crlf;
        std::string expected;
    } cases[] = {
        {"a\r\nb\nc\rd\r\n\r\n", false, "a\nb\nc\nd"},
        {"a\r\nb\nc\rd\r\n\r\n", true, "a\r\nb\r\nc\r\nd"},
        {"a\n\n\nb", true, "a\r\n\r\n\r\nb"},
        {"\r\r\n", false, ""},
        {std::string("a\0b", 3), false, "ab"},
        {Utf8ToGbk("章\r\n节"), false, Utf8ToGbk("章\n节")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizedLines(c.text, c.crlf), c.expected);
}

} // namespace
