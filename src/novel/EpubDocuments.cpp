/*
 * Builds each text inside an EPUB as a UTF-8 XML string: the package document, the EPUB 3
 * navigation page, the NCX table of contents, the stylesheet, the cover page and one page per
 * chapter. Every code-page text goes through XmlFromGbk, which drops zero bytes, converts to UTF-8
 * and escapes, before it enters a document; the id and language go in as given. ChapterEntryName
 * is the one mapping from chapter index to entry name, so the manifest, the spine, both tables of
 * contents and the archive entries agree. DescribeCover reads a picture's type and size from its
 * header, and a nonzero width makes both the cover page and its manifest item use SVG.
 */
#include "EpubDocuments.h"

#include "text/CodePage.h"

#include <algorithm>
#include <cstdio>

namespace {

// Text for XML: escaped, and without the characters XML 1.0 forbids.
std::string XmlText(std::string_view utf8)
{
    // Room for the text plus about one byte in sixteen for entities, e.g. 1600 bytes reserve 1700;
    // a text with more escapes just grows the string.
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 16);
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The four markup characters become entities; the apostrophe is left as it is, since every
        // attribute built in this file is in double quotes.
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        default: break;
        }
        // C0 control bytes other than tab, newline and carriage return are dropped, e.g. a stray
        // 0x0B or 0x1A vanishes; bytes from 0x80 up pass through untouched, as parts of multi-byte
        // UTF-8 sequences.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        // U+FFFE and U+FFFF (EF BF BE / EF BF BF) are not XML characters either.
        if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
            // The test above needs both following bytes to exist, and the mask matches BE and BF
            // alike; this step together with the loop's ++i skips all three bytes.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

// Every document starts with this header; it can declare UTF-8 because the literals and XmlText's
// output are both UTF-8.
const char *kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Wraps a body in an XHTML page: the epub namespace lets nav and cover pages use epub:type, the
// language goes on both xml:lang and lang, and style.css is linked as a sibling entry. `title`
// must already be escaped, and `bodyAttributes` goes in raw right after "<body", so it must start
// with a space.
std::string Page(const EpubBook &book, const std::string &title, const std::string &body,
                 const std::string &bodyAttributes = {})
{
    return std::string(kXmlHead) +
           "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"" +
           book.language + "\" lang=\"" + book.language + "\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" + title +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body" +
           bodyAttributes + ">\n" + body + "</body>\n</html>\n";
}

// Nav, NCX and chapter page all call this, so a chapter reads the same everywhere; an untitled
// chapter 12 is headed "12".
std::string Heading(const ExportChapter &chapter)
{
    return chapter.title.empty() ? std::to_string(chapter.number) : XmlFromGbk(chapter.title);
}

// An empty title becomes "Untitled" in the package, both tables of contents and the cover.
std::string BookTitle(const EpubBook &book)
{
    return book.title.empty() ? std::string("Untitled") : XmlFromGbk(book.title);
}

// Says whether a blank starts at byte `i` (which must be inside the text) and sets its byte
// length; substr clamps, so near the end a longer comparison just fails. Newline is not a blank
// here, because ChapterPage splits lines on it first.
bool IsBlankAt(std::string_view utf8, size_t i, size_t &length)
{
    if (utf8[i] == ' ' || utf8[i] == '\t' || utf8[i] == '\r') {
        length = 1;
        return true;
    }
    // The full-width space (U+3000) a Chinese paragraph starts with, and a
    // no-break space (U+00A0) from "&nbsp;".
    if (utf8.substr(i, 3) == "\xE3\x80\x80") {
        length = 3;
        return true;
    }
    if (utf8.substr(i, 2) == "\xC2\xA0") {
        length = 2;
        return true;
    }
    return false;
}

// Strips leading blanks one at a time, then trailing ones by trying the last 1, 2 and 3 bytes; a
// hit counts only when the blank found is exactly that long, so it ends at the line's end. A line
// ending in U+3000 fails at 1 and 2 (continuation bytes) and is cut by 3; passes repeat until one
// removes nothing.
std::string_view TrimBlanks(std::string_view line)
{
    size_t length = 0;
    while (!line.empty() && IsBlankAt(line, 0, length))
        line.remove_prefix(length);
    for (bool trimmed = true; trimmed && !line.empty();) {
        trimmed = false;
        for (size_t back : {1, 2, 3}) {
            if (line.size() >= back && IsBlankAt(line, line.size() - back, length) && length == back) {
                line.remove_suffix(back);
                trimmed = true;
                break;
            }
        }
    }
    return line;
}

// Reads `bytes` bytes from `at` as one big-endian number, e.g. 01 E0 gives 480; callers make sure
// the bytes exist.
unsigned BigEndian(std::string_view b, size_t at, int bytes)
{
    unsigned value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(b[at + i]);
    return value;
}

// The size of a JPEG from its first start-of-frame marker.
void JpegSize(std::string_view b, EpubCover &cover)
{
    // Starts past the FF D8 start-of-image marker; the loop bound keeps the height and width bytes
    // of a frame segment, at at+5 to at+8, inside the data.
    size_t at = 2;
    while (at + 9 < b.size()) {
        // A byte other than FF where a marker belongs means the stream cannot be followed; the
        // size stays 0.
        if (static_cast<unsigned char>(b[at]) != 0xFF)
            return;
        const auto marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        // C4, C8 and CC sit in the C0 to CF range but are not start-of-frame markers; after a
        // frame marker come length (2), precision (1), height (2) and width (2).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            cover.height = static_cast<int>(BigEndian(b, at + 5, 2));
            cover.width = static_cast<int>(BigEndian(b, at + 7, 2));
            return;
        }
        // Start-of-image and the restart markers carry no length field, so only the two marker
        // bytes are stepped over.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // Any other segment's length counts its own two bytes, so a length of 16 moves `at` by 18;
        // a length running past the end ends the loop through its bound.
        at += 2 + BigEndian(b, at + 2, 2);
    }
}

} // namespace

// Only the leading signature picks the type; anything else keeps the default null mediaType and
// zero size, which the writer treats as no cover.
EpubCover DescribeCover(std::string_view b)
{
    EpubCover cover;
    if (b.starts_with("\xFF\xD8\xFF")) {
        cover = {"image/jpeg", "cover.jpg"};
        JpegSize(b, cover);
    } else if (b.starts_with("\x89PNG\r\n\x1A\n")) {
        cover = {"image/png", "cover.png"};
        // The size comes from IHDR, which must be the first chunk: width at 16, height at 20, four
        // bytes each, so 24 bytes are needed.
        if (b.size() >= 24 && b.substr(12, 4) == "IHDR") {
            cover.width = static_cast<int>(BigEndian(b, 16, 4));
            cover.height = static_cast<int>(BigEndian(b, 20, 4));
        }
    } else if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) {
        cover = {"image/gif", "cover.gif"};
        if (b.size() >= 10) {
            // GIF stores its screen size little-endian, e.g. bytes 40 01 give 320.
            cover.width = static_cast<unsigned char>(b[6]) | static_cast<unsigned char>(b[7]) << 8;
            cover.height = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
        }
    }
    // A size no picture has (a damaged header) is no size.
    if (cover.width <= 0 || cover.height <= 0 || cover.width > 65535 || cover.height > 65535)
        cover.width = cover.height = 0;
    return cover;
}

// Numbers from 1 with five zero-padded digits: index 0 gives "c00001.xhtml", index 41
// "c00042.xhtml"; past 99999 names grow longer but stay distinct.
std::string ChapterEntryName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "c%05zu.xhtml", index + 1);
    return name;
}

// Conversion comes before escaping because XmlText works on UTF-8 bytes, as its U+FFFE check
// shows.
std::string XmlFromGbk(std::string_view gbk)
{
    // The conversion stops at a zero byte; a stray one in a page must not
    // cut the rest of the text off.
    if (gbk.find('\0') == std::string_view::npos)
        return XmlText(GbkToUtf8(gbk));
    // The copy is made only when a zero byte is present; the common case converts the view
    // directly.
    std::string clean(gbk);
    clean.erase(std::remove(clean.begin(), clean.end(), '\0'), clean.end());
    return XmlText(GbkToUtf8(clean));
}

// Optional Dublin Core fields appear only when non-empty; `modified` goes in verbatim, so it must
// already have the dcterms:modified form, as the writer's UTC time does. Manifest ids "c1",
// "c2"... follow the chapter vector's order, and the spine reads them in that same order after the
// cover.
std::string PackageDocument(const EpubBook &book, const std::vector<ExportChapter> &chapters, const EpubCover *cover,
                            std::string_view modified)
{
    // Id and language are inserted without escaping, so they must hold no markup characters; the
    // header documents both as ASCII.
    std::string opf = std::string(kXmlHead) +
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\" "
                      "xml:lang=\"" +
                      book.language + "\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n" +
                      "<dc:identifier id=\"id\">urn:uuid:" + book.id + "</dc:identifier>\n<dc:title>" +
                      BookTitle(book) + "</dc:title>\n";
    if (!book.author.empty())
        opf += "<dc:creator id=\"creator\">" + XmlFromGbk(book.author) +
               "</dc:creator>\n<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n";
    opf += "<dc:language>" + book.language + "</dc:language>\n";
    if (!book.publisher.empty())
        opf += "<dc:publisher>" + XmlFromGbk(book.publisher) + "</dc:publisher>\n";
    if (!book.description.empty())
        opf += "<dc:description>" + XmlFromGbk(book.description) + "</dc:description>\n";
    if (!book.source.empty())
        opf += "<dc:source>" + XmlFromGbk(book.source) + "</dc:source>\n";
    opf += "<meta property=\"dcterms:modified\">" + std::string(modified) + "</meta>\n";
    // The series entries depend on `volume` alone, so a positive volume with an empty series name
    // still writes an empty collection name.
    if (book.volume > 0)
        opf += "<meta property=\"belongs-to-collection\" id=\"series\">" + XmlFromGbk(book.series) +
               "</meta>\n<meta refines=\"#series\" property=\"collection-type\">series</meta>\n"
               "<meta refines=\"#series\" property=\"group-position\">" +
               std::to_string(book.volume) + "</meta>\n";
    // An EPUB 2 style pointer to the manifest item "cover-image" below; both exist only together.
    if (cover)
        opf += "<meta name=\"cover\" content=\"cover-image\"/>\n";
    opf += "</metadata>\n<manifest>\n"
           "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
           "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
           "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    // The svg property must match CoverPage, which uses SVG exactly when the width is known.
    if (cover) {
        opf += "<item id=\"cover-image\" href=\"" + std::string(cover->name) + "\" media-type=\"" + cover->mediaType +
               "\" properties=\"cover-image\"/>\n<item id=\"cover\" href=\"cover.xhtml\" "
               "media-type=\"application/xhtml+xml\"" +
               (cover->width > 0 ? " properties=\"svg\"" : "") + "/>\n";
    }
    // These ids must match the itemrefs of the spine below.
    for (size_t i = 0; i < chapters.size(); ++i)
        opf += "<item id=\"c" + std::to_string(i + 1) + "\" href=\"" + ChapterEntryName(i) +
               "\" media-type=\"application/xhtml+xml\"/>\n";
    opf += "</manifest>\n<spine toc=\"ncx\">\n";
    if (cover)
        opf += "<itemref idref=\"cover\"/>\n";
    for (size_t i = 0; i < chapters.size(); ++i)
        opf += "<itemref idref=\"c" + std::to_string(i + 1) + "\"/>\n";
    opf += "</spine>\n";
    // Older readers and converters find the cover page by this.
    if (cover)
        opf += "<guide>\n<reference type=\"cover\" title=\"Cover\" href=\"cover.xhtml\"/>\n</guide>\n";
    opf += "</package>\n";
    return opf;
}

// `hasCover` must match whether cover.xhtml is in the archive, or the landmark points nowhere. The
// landmarks list is hidden and marks only the cover and the first chapter as body matter.
std::string NavDocument(const EpubBook &book, const std::vector<ExportChapter> &chapters, bool hasCover)
{
    std::string body = "<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + BookTitle(book) + "</h1>\n<ol>\n";
    for (size_t i = 0; i < chapters.size(); ++i)
        body += "<li><a href=\"" + ChapterEntryName(i) + "\">" + Heading(chapters[i]) + "</a></li>\n";
    body += "</ol>\n</nav>\n<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n<ol>\n";
    if (hasCover)
        body += "<li><a epub:type=\"cover\" href=\"cover.xhtml\">Cover</a></li>\n";
    if (!chapters.empty())
        body += "<li><a epub:type=\"bodymatter\" href=\"" + ChapterEntryName(0) + "\">" + Heading(chapters[0]) +
                "</a></li>\n";
    body += "</ol>\n</nav>\n";
    return Page(book, BookTitle(book), body);
}

// A flat table (depth 1) whose playOrder runs from 1 in chapter order; the cover gets no navPoint.
std::string NcxDocument(const EpubBook &book, const std::vector<ExportChapter> &chapters)
{
    std::string ncx = std::string(kXmlHead) +
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
                      book.language + "\">\n<head>\n<meta name=\"dtb:uid\" content=\"urn:uuid:" + book.id +
                      "\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
                      "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
                      "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>" +
                      BookTitle(book) + "</text></docTitle>\n";
    if (!book.author.empty())
        ncx += "<docAuthor><text>" + XmlFromGbk(book.author) + "</text></docAuthor>\n";
    ncx += "<navMap>\n";
    for (size_t i = 0; i < chapters.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        ncx += "<navPoint id=\"n" + n + "\" playOrder=\"" + n + "\"><navLabel><text>" + Heading(chapters[i]) +
               "</text></navLabel><content src=\"" + ChapterEntryName(i) + "\"/></navPoint>\n";
    }
    ncx += "</navMap>\n</ncx>\n";
    return ncx;
}

// Written once into the archive as style.css and linked by every page through Page.
std::string Stylesheet()
{
    // Sizes in em and no colours anywhere, so a reader's own font size and
    // night mode apply. Latin fonts first so Latin letters keep their shapes;
    // the CJK fonts behind them cover Chinese, whichever the system has.
    return "body {\n"
           "  margin: 0 0.5em;\n"
           "  line-height: 1.7;\n"
           "  font-family: serif, \"Noto Serif CJK SC\", \"Source Han Serif SC\", \"Songti SC\", \"STSong\",\n"
           "    \"SimSun\", \"Noto Sans CJK SC\", \"Microsoft YaHei\", \"PingFang SC\", serif;\n"
           "}\n"
           "h1, h2 {\n  text-align: center;\n  line-height: 1.4;\n  margin: 1em 0;\n}\n"
           "h2 {\n  font-size: 1.3em;\n}\n"
           "p {\n  text-indent: 2em;\n  margin: 0 0 0.5em 0;\n  text-align: justify;\n}\n"
           "body.cover {\n  margin: 0;\n  padding: 0;\n  text-align: center;\n}\n"
           "div.cover {\n  height: 100vh;\n  width: 100%;\n  margin: 0;\n  padding: 0;\n}\n"
           "div.cover svg {\n  display: block;\n  width: 100%;\n  height: 100%;\n}\n"
           "div.cover img {\n  max-width: 100%;\n  max-height: 100vh;\n}\n";
}

// `cover.name` must be set, as it is for any picture DescribeCover recognised.
std::string CoverPage(const EpubBook &book, const EpubCover &cover)
{
    const std::string title = BookTitle(book);
    std::string body = "<div class=\"cover\">\n";
    // DescribeCover zeroes width and height together, so a positive width means the height is
    // positive too.
    if (cover.width > 0) {
        // An SVG view box scales the picture to the page, whole and centred,
        // on readers that know no CSS for it.
        const std::string w = std::to_string(cover.width);
        const std::string h = std::to_string(cover.height);
        body += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                "version=\"1.1\" width=\"100%\" height=\"100%\" viewBox=\"0 0 " +
                w + " " + h + "\" preserveAspectRatio=\"xMidYMid meet\">\n<title>" + title +
                "</title>\n<image width=\"" + w + "\" height=\"" + h + "\" xlink:href=\"" + cover.name +
                "\"/>\n</svg>\n";
    } else {
        body += "<img src=\"" + std::string(cover.name) + "\" alt=\"" + title + "\"/>\n";
    }
    body += "</div>\n";
    return Page(book, title, body, " class=\"cover\" epub:type=\"cover\"");
}

std::string ChapterPage(const EpubBook &book, const ExportChapter &chapter, std::string_view textGbk)
{
    const std::string heading = Heading(chapter);
    const std::string text = XmlFromGbk(textGbk);
    std::string body = "<h2>" + heading + "</h2>\n";
    // Room for the text plus about one byte in eight for the paragraph tags, plus a little for the
    // heading.
    body.reserve(text.size() + text.size() / 8 + 64);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = TrimBlanks(std::string_view(text).substr(start, end - start));
        if (!line.empty()) {
            body += "<p>";
            body += line;
            body += "</p>\n";
        }
        // For a last line without a newline `end` is the size, so `start` passes the size and the
        // loop ends.
        start = end + 1;
    }
    return Page(book, heading, body);
}
