/*
 * Tests DecodePage, which picks a charset for a fetched body and returns its text in GBK together
 * with the charset name and a reason constant, along with the helpers that read Content-Type, its
 * charset and a meta charset. As the cases show, a byte order mark beats the Content-Type charset.
 * That charset beats a meta declaration seen in the first 1,024 bytes, and a meta declaration
 * beats UTF-8 detection. GBK is the default when nothing else applies. Expected texts are built
 * with Utf8ToGbk, so every result is compared in the same code page whatever the input charset.
 */
#include "fetch/PageCharset.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// UTF-16 bytes of an ASCII/BMP UTF-8 text, without a mark.
std::string Utf16(const std::u16string &text, bool bigEndian)
{
    // Each unit splits into two bytes. '<' (0x003C) becomes "\x00\x3C" big-endian and "\x3C\x00"
    // little-endian. One unit per character only, as BMP text needs.
    std::string bytes;
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// charset is the expected name in the exact spelling DecodePage reports, and reason is one of the
// kCharsetBy constants.
struct DecodeCase {
    const char *name;
    std::string body;
    std::string contentType;
    std::string text; // code page
    const char *charset;
    const char *reason;
};

TEST(PageCharsetTest, TheCharsetIsChosenAsABrowserChoosesIt)
{
    // "&amp;" is kept literally, and the expected texts keep it too, so entities are not decoded.
    const std::string title = "第1章 风起&amp;云涌";
    const std::string gbk = Utf8ToGbk(title);
    const std::string toc = "<dd><a href=\"1.html\">" + title + "</a></dd>";
    const std::string tocGbk = Utf8ToGbk(toc);
    const std::string metaUtf8 = "<meta charset=\"utf-8\">";
    const std::u16string title16 = u"<p>第1章 风起</p>";
    const std::string p16Gbk = Utf8ToGbk("<p>第1章 风起</p>");

    // Name spelling follows the case: a Content-Type "GB2312" is reported as "gb2312", a meta
    // "gbk" stays "gbk", and BOM or detection gives "UTF-8". A single stray 0xFF defeats
    // detection, and the UTF-8 bytes then come back unchanged under GBK. A cut last character
    // becomes "?". A zero byte ends the text.
    const std::vector<DecodeCase> cases = {
        {"UTF-8 mark, no meta, no charset", "\xEF\xBB\xBF" + toc, "text/html", tocGbk, "UTF-8", kCharsetByBom},
        {"UTF-8 mark beats a Content-Type that says gbk", "\xEF\xBB\xBF" + toc, "text/html; charset=gbk", tocGbk,
         "UTF-8", kCharsetByBom},
        {"UTF-16LE mark", "\xFF\xFE" + Utf16(title16, false), "", p16Gbk, "UTF-16LE", kCharsetByBom},
        {"UTF-16BE mark", "\xFE\xFF" + Utf16(title16, true), "text/html; charset=utf-8", p16Gbk, "UTF-16BE",
         kCharsetByBom},
        {"Content-Type charset, no meta", toc, "text/html; charset=UTF-8", tocGbk, "UTF-8", kCharsetByContentType},
        {"quoted Content-Type charset", toc, "text/html;charset=\"utf-8\"", tocGbk, "UTF-8", kCharsetByContentType},
        {"Content-Type beats a meta that disagrees", "<meta charset=\"gbk\">" + toc, "text/html; charset=utf-8",
         "<meta charset=\"gbk\">" + tocGbk, "UTF-8", kCharsetByContentType},
        {"Content-Type gbk keeps the bytes", tocGbk, "text/html; charset=GB2312", tocGbk, "gb2312",
         kCharsetByContentType},
        {"unknown Content-Type charset falls to the meta", metaUtf8 + toc, "text/html; charset=x-nonsense",
         metaUtf8 + tocGbk, "UTF-8", kCharsetByMeta},
        {"meta only", metaUtf8 + toc, "", metaUtf8 + tocGbk, "UTF-8", kCharsetByMeta},
        {"meta of the old http-equiv form",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">\xb2\xc4\xa4\x40\xb3\xb9", "text/html",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">" + Utf8ToGbk("第一章"), "big5",
         kCharsetByMeta},
        {"meta claiming UTF-16 is read as UTF-8", "<meta charset=\"utf-16\">" + toc, "",
         "<meta charset=\"utf-16\">" + tocGbk, "UTF-8", kCharsetByMeta},
        {"meta after the first 1,024 bytes is not seen", std::string(1100, ' ') + metaUtf8 + tocGbk, "",
         std::string(1100, ' ') + metaUtf8 + tocGbk, "GBK", kCharsetByDefault},
        {"no declaration at all: GBK", tocGbk, "text/html", tocGbk, "GBK", kCharsetByDefault},
        {"no declaration, UTF-8 bytes: detected", toc, "text/html", tocGbk, "UTF-8", kCharsetByDetection},
        {"no declaration, UTF-8 cut inside its last character", toc + "\xE7\xAC", "", tocGbk + "?", "UTF-8",
         kCharsetByDetection},
        {"no declaration, UTF-8 but for one stray byte: GBK", toc + "\xFF", "", toc + "\xFF", "GBK", kCharsetByDefault},
        {"no declaration, only ASCII: GBK", "<p>chapter</p>", "", "<p>chapter</p>", "GBK", kCharsetByDefault},
        {"a meta saying gbk is believed over UTF-8 bytes", "<meta charset=\"gbk\">" + toc, "",
         "<meta charset=\"gbk\">" + toc, "gbk", kCharsetByMeta},
        {"Latin-1 is read as windows-1252", "caf\xE9 \x80", "text/html; charset=ISO-8859-1", Utf8ToGbk("café €"),
         "windows-1252", kCharsetByContentType},
        {"a zero byte ends the text", gbk + std::string(1, '\0') + "rest", "", gbk, "GBK", kCharsetByDefault},
        {"a zero byte ends decoded text too", title + std::string(1, '\0') + "rest", "charset=utf-8", gbk, "UTF-8",
         kCharsetByContentType},
        {"an empty body", "", "text/html; charset=utf-8", "", "UTF-8", kCharsetByContentType},
    };
    for (const DecodeCase &c : cases) {
        // Text, charset name and reason are each checked, so a right text reached for the wrong
        // reason still fails.
        const DecodedPage page = DecodePage(c.body, c.contentType);
        EXPECT_EQ(page.text, c.text) << c.name;
        EXPECT_EQ(page.charset, c.charset) << c.name;
        EXPECT_EQ(page.reason, c.reason) << c.name;
    }
}

TEST(PageCharsetTest, ContentTypeAndItsCharsetAreReadFromTheHeaders)
{
    // Parameter names match without regard to case, quotes and blanks are stripped, and the value
    // is lowercased. Only a parameter named exactly "charset" counts, so "x-charset" gives an
    // empty result.
    const std::vector<std::pair<const char *, const char *>> charsets = {
        {"text/html; charset=utf-8", "utf-8"},
        {"text/html;charset=GBK", "gbk"},
        {"text/html; Charset = \"Big5\" ; foo=bar", "big5"},
        {"text/html; x-charset=utf-8", ""},
        {"text/html", ""},
        {"", ""},
    };
    for (const auto &[value, charset] : charsets)
        EXPECT_EQ(ContentTypeCharset(value), charset) << value;

    // The header name matches without regard to case and the value is trimmed of surrounding
    // blanks. "X-Content-Type" is not taken for Content-Type.
    EXPECT_EQ(ContentTypeOf("HTTP/1.1 200 OK\r\ncontent-TYPE:  text/html; charset=utf-8 \r\nX: y\r\n\r\n"),
              "text/html; charset=utf-8");
    EXPECT_EQ(ContentTypeOf("HTTP/1.1 200 OK\r\nX-Content-Type: a\r\n\r\n"), "");
    // Unlike ContentTypeCharset, MetaCharset keeps the declared spelling "GB2312".
    EXPECT_EQ(MetaCharset("<html><META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=GB2312\">"), "GB2312");
}

} // namespace
