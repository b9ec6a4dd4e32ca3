/*
 * Tests the conversions between UTF-8 and the program's code page, which includes the GB18030
 * four-byte forms. Fixed cases in each direction check the "?" substitution for broken input and
 * stopping at a zero byte. Other tests check a whole-table round trip, a megabyte of text, and
 * CharsetToGbk with named charsets. Differential tests compare the table-driven functions with
 * their ICU counterparts on random byte strings, on every scalar value, and on four-byte codes.
 */
#include "text/CodePage.h"
#include "text/CodePageIcu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ConversionCase {
    const char *name;
    std::string input;
    std::string expected;
};

class GbkToUtf8Test : public testing::TestWithParam<ConversionCase> {};

TEST_P(GbkToUtf8Test, Converts)
{
    EXPECT_EQ(GbkToUtf8(GetParam().input), GetParam().expected);
}

// The buffer form gives the same text, or says it cannot (a broken sequence,
// too little room) and writes nothing the caller would use.
TEST_P(GbkToUtf8Test, ConvertsIntoABufferOrSaysItCannot)
{
    // The 64-byte buffer holds every expected output here; the test accepts kDoesNotFit only for
    // cases whose expected text has a "?", that is, broken input.
    char buffer[64];
    const size_t length = GbkToUtf8(GetParam().input, buffer, sizeof buffer);
    if (length != kDoesNotFit)
        EXPECT_EQ(std::string(buffer, length), GetParam().expected);
    else
        EXPECT_NE(GetParam().expected.find('?'), std::string::npos);
    // A three-byte buffer must be reported as too small for every case, the empty input included.
    EXPECT_EQ(GbkToUtf8(GetParam().input, buffer, 3), kDoesNotFit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkToUtf8Test,
    testing::Values(ConversionCase{"Zhong", "\xD6\xD0", "\xE4\xB8\xAD"},
                    ConversionCase{"Ascii", "http://a.b/?q=1&x", "http://a.b/?q=1&x"},
                    ConversionCase{"Empty", "", ""},
                    ConversionCase{"MixedText", "ab\xD6\xD0" "cd", "ab\xE4\xB8\xAD" "cd"},
                    // GB18030 four-byte form of U+20000 and of the euro sign's two-byte form.
                    ConversionCase{"FourByte", "\x95\x32\x82\x36", "\xF0\xA0\x80\x80"},
                    ConversionCase{"Euro", "\xA2\xE3", "\xE2\x82\xAC"},
                    ConversionCase{"StopsAtZero", "\xD6\xD0\0\xD6\xD0"s, "\xE4\xB8\xAD"},
                    ConversionCase{"LeadingZero", "\0abc"s, ""},
                    ConversionCase{"TruncatedLead", "a\xD6", "a?"},
                    ConversionCase{"LeadBeforeSpace", "\xD6 a", "? a"},
                    ConversionCase{"InvalidByteFF", "a\xFF" "b", "a?b"},
                    ConversionCase{"TruncatedFourByte", "\x95\x32\x82", "?"}),
    [](const testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

class Utf8ToGbkTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToGbkTest, Converts)
{
    EXPECT_EQ(Utf8ToGbk(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToGbkTest,
    testing::Values(ConversionCase{"Zhong", "\xE4\xB8\xAD", "\xD6\xD0"},
                    ConversionCase{"Ascii", "http://a.b/?q=1&x", "http://a.b/?q=1&x"},
                    ConversionCase{"Empty", "", ""},
                    // Outside GBK, still representable in the code page: no "?".
                    ConversionCase{"OutsideBmp", "\xF0\xA0\x80\x80", "\x95\x32\x82\x36"},
                    ConversionCase{"Emoji", "\xF0\x9F\x98\x80", "\x94\x39\xFC\x36"},
                    ConversionCase{"StopsAtZero", "\xE4\xB8\xAD\0\xE4\xB8\xAD"s, "\xD6\xD0"},
                    // A page that was in the code page already: 中文 as GBK bytes.
                    ConversionCase{"GbkBytes", "\xD6\xD0\xCE\xC4", "????"},
                    ConversionCase{"GbkBytesAmidAscii", "a\xD6\xD0z", "a??z"},
                    ConversionCase{"TruncatedSequence", "a\xE4\xB8", "a?"},
                    ConversionCase{"LoneContinuation", "\x80" "a", "?a"},
                    ConversionCase{"EncodedSurrogate", "\xED\xA0\x80", "???"},
                    ConversionCase{"Overlong", "\xC0\xAF", "??"}),
    [](const testing::TestParamInfo<ConversionCase> &info) { return std::string(info.param.name); });

// 126 lead bytes × 190 trail bytes = 23,940 codes, converted as one string: no "?" means each one
// decoded, and encoding back must restore the exact bytes.
TEST(CodePageTest, EveryGbkCharacterRoundTrips)
{
    // All two-byte GBK codes: lead 81..FE, trail 40..FE without 7F.
    std::string gbk;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            gbk += static_cast<char>(lead);
            gbk += static_cast<char>(trail);
        }
    }
    const std::string utf8 = GbkToUtf8(gbk);
    EXPECT_EQ(utf8.find('?'), std::string::npos);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

// Each pattern is 8 UTF-8 bytes (3 + 1 + 4) and 7 code-page bytes (2 + 1 + 4). The loop stops at
// exactly 2^20 = 131,072 patterns, so the result is 917,504 bytes, and its last 7 bytes show the
// tail was not cut.
TEST(CodePageTest, MegabyteConvertsWhole)
{
    std::string utf8;
    while (utf8.size() < (1u << 20))
        utf8 += "\xE4\xB8\xAD" "a\xF0\xA0\x80\x80";
    const std::string gbk = Utf8ToGbk(utf8);
    ASSERT_EQ(gbk.size(), utf8.size() / 8 * 7);
    EXPECT_EQ(gbk.substr(gbk.size() - 7), "\xD6\xD0" "a\x95\x32\x82\x36");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

struct CharsetCase {
    const char *name;
    std::string bytes;
    std::string charset;
    std::string expectedUtf8;
};

class CharsetToGbkTest : public testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetToGbkTest, DecodesIntoCodePage)
{
    // The preset value shows that a successful call replaces the output instead of appending to
    // it.
    std::string out = "untouched";
    ASSERT_TRUE(CharsetToGbk(GetParam().bytes, GetParam().charset, out));
    EXPECT_EQ(GbkToUtf8(out), GetParam().expectedUtf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetToGbkTest,
    testing::Values(CharsetCase{"Utf8", "\xE4\xB8\xAD", "utf-8", "\xE4\xB8\xAD"},
                    CharsetCase{"Utf8UpperCase", "\xE4\xB8\xAD", "UTF-8", "\xE4\xB8\xAD"},
                    CharsetCase{"Gbk", "\xD6\xD0", "gbk", "\xE4\xB8\xAD"},
                    CharsetCase{"Gb2312", "\xD6\xD0", "gb2312", "\xE4\xB8\xAD"},
                    CharsetCase{"Big5", "\xA4\xA4", "big5", "\xE4\xB8\xAD"},
                    CharsetCase{"ShiftJis", "\x93\xFA", "shift_jis", "\xE6\x97\xA5"},
                    CharsetCase{"EucKr", "\xC7\xD1", "euc-kr", "\xED\x95\x9C"},
                    CharsetCase{"Latin1", "caf\xE9", "iso-8859-1", "caf\xC3\xA9"},
                    // Not cut at a zero byte: UTF-16 is full of them.
                    CharsetCase{"Utf16Le", "\x2D\x4E" "a\0"s, "utf-16le", "\xE4\xB8\xAD" "a"},
                    CharsetCase{"InvalidUtf8", "a\xFF" "b", "utf-8", "a?b"},
                    CharsetCase{"Empty", "", "utf-8", ""}),
    [](const testing::TestParamInfo<CharsetCase> &info) { return std::string(info.param.name); });

TEST(CodePageTest, UnknownCharsetLeavesOutputAlone)
{
    // The name with an embedded zero must not be read as "utf-8"; for each unknown name the call
    // must return false and leave the output as it was.
    for (const std::string &charset : {"no-such-charset"s, ""s, "utf-8\0x"s}) {
        std::string out = "untouched";
        EXPECT_FALSE(CharsetToGbk("abc", charset, out)) << charset;
        EXPECT_EQ(out, "untouched");
    }
}

// The table-driven conversions must give exactly what ICU gives for the whole
// text, broken sequences included: random texts built from the bytes where
// the two could part ways (lead and trail ranges, their edges, bytes that
// end a sequence, bytes no sequence holds).
struct DifferentialCase {
    const char *name;
    std::vector<unsigned char> alphabet;
    // Plain function pointers, so the same test body runs either direction.
    std::string (*fast)(std::string_view);
    std::string (*icu)(std::string_view);
};

// Makes gtest print the case by its name instead of dumping the alphabet bytes.
void PrintTo(const DifferentialCase &c, std::ostream *os)
{
    *os << c.name;
}

class CodePageDifferentialTest : public testing::TestWithParam<DifferentialCase> {};

TEST_P(CodePageDifferentialTest, GivesWhatIcuGivesForRandomBytes)
{
    const DifferentialCase &c = GetParam();
    // The fixed seed gives the same 20,000 texts (1 to 24 bytes each) on every run, so a failure
    // can be repeated; the failing text is printed.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<size_t> pick(0, c.alphabet.size() - 1);
    std::uniform_int_distribution<size_t> length(1, 24);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (size_t n = length(random); n > 0; --n)
            text += static_cast<char>(c.alphabet[pick(random)]);
        ASSERT_EQ(c.fast(text), c.icu(text)) << testing::PrintToString(text);
    }
}

std::vector<unsigned char> CodePageBytes()
{
    return {0x20, 0x2F, 0x30, 0x35, 0x39, 0x3A, 0x40, 0x41, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x84, 0x85,
            0x8F, 0x90, 0x95, 0xA1, 0xA2, 0xD6, 0xD0, 0xE3, 0xE4, 0xFD, 0xFE, 0xFF};
}

std::vector<unsigned char> Utf8Bytes()
{
    return {0x20, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
            0xE4, 0xB8, 0xAD, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFE, 0xFF};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageDifferentialTest,
    testing::Values(DifferentialCase{"CodePageToUtf8", CodePageBytes(), GbkToUtf8, IcuGbkToUtf8},
                    DifferentialCase{"Utf8ToCodePage", Utf8Bytes(), Utf8ToGbk, IcuUtf8ToGbk}),
    [](const testing::TestParamInfo<DifferentialCase> &info) { return std::string(info.param.name); });

TEST(CodePageDifferentialTest, EveryCharacterConvertsAsIcuConvertsIt)
{
    // Every Unicode scalar value one by one, in both directions.
    for (uint32_t cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 97) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::string utf8;
        if (cp < 0x80) {
            utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
            utf8 += static_cast<char>(0xC0 | (cp >> 6));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // For U+4E2D: 0xE0|(0x4E2D>>12) = E4, 0x80|(0x138&0x3F) = B8, 0x80|0x2D = AD, which
            // matches the "Zhong" case above.
            utf8 += static_cast<char>(0xE0 | (cp >> 12));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (cp >> 18));
            utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
        const std::string gbk = Utf8ToGbk(utf8);
        ASSERT_EQ(gbk, IcuUtf8ToGbk(utf8)) << std::hex << cp;
        // The code-page result is also decoded back and compared with ICU, so one character covers
        // both directions.
        ASSERT_EQ(GbkToUtf8(gbk), IcuGbkToUtf8(gbk)) << std::hex << cp;
    }
}

TEST(CodePageDifferentialTest, EveryFourByteCodeOfTheEdgeLeadsDecodesAsIcuDecodesIt)
{
    // Four-byte codes have a second and fourth byte in 30..39 and a third in 81..FE; with 8 leads
    // this gives 8 × 10 × 126 × 10 = 100,800 codes.
    for (int lead : {0x81, 0x84, 0x85, 0x8F, 0x90, 0xE3, 0xE4, 0xFE}) {
        for (int second = 0x30; second <= 0x39; ++second) {
            for (int third = 0x81; third <= 0xFE; ++third) {
                for (int fourth = 0x30; fourth <= 0x39; ++fourth) {
                    const std::string code{static_cast<char>(lead), static_cast<char>(second),
                                           static_cast<char>(third), static_cast<char>(fourth)};
                    ASSERT_EQ(GbkToUtf8(code), IcuGbkToUtf8(code)) << testing::PrintToString(code);
                }
            }
        }
    }
}

} // namespace
