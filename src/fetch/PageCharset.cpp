#include "fetch/PageCharset.h"

#include "text/AsciiCase.h"
#include "text/CodePage.h"
#include "text/RegexEngine.h"

#include <array>

namespace
{

// Only the head of a page is searched for a meta tag, so a long page costs
// nothing and a tag in the body (an article quoting HTML) is not taken.
constexpr std::size_t kMetaWindow = 1024;

std::string_view UpToZero(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\"'");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\"'");
    return std::string(text.substr(first, last - first + 1));
}

// Labels that name the program's own code page or a subset of it: their
// bytes are already code-page text.
bool IsCodePageLabel(const std::string &label)
{
    static const std::array<const char *, 13> labels = {
        "gbk",   "gb2312",   "gb18030",    "x-gbk",      "cp936",      "windows-936",     "ms936",
        "chinese", "csgb2312", "iso-ir-58", "gb_2312", "gb_2312-80", "csiso58gb231280"};
    for (const char *known : labels) {
        if (label == known)
            return true;
    }
    return false;
}

bool IsUtf16Label(const std::string &label)
{
    return label == "utf-16" || label == "utf-16le" || label == "utf-16be" || label == "unicode" ||
           label == "ucs-2" || label == "csunicode" || label == "iso-10646-ucs-2" || label == "unicodefeff" ||
           label == "unicodefffe";
}

// The converter a browser would use for a label, where it differs from the
// label's literal meaning: Latin-1 and ASCII labels are read as windows-1252,
// a UTF-16 label without a byte-order mark as little-endian. A meta tag that
// claims UTF-16 was itself readable as ASCII, so the page cannot be UTF-16:
// it is read as UTF-8. Empty: no usable charset.
std::string ConverterFor(const std::string &label, bool fromMeta)
{
    if (label.empty() || label == "x-user-defined")
        return {};
    if (label == "iso-8859-1" || label == "latin1" || label == "l1" || label == "us-ascii" || label == "ascii" ||
        label == "iso8859-1" || label == "cp1252" || label == "windows-1252")
        return "windows-1252";
    if (IsUtf16Label(label)) {
        if (fromMeta)
            return "UTF-8";
        return label == "utf-16be" || label == "unicodefffe" ? "UTF-16BE" : "UTF-16LE";
    }
    if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8")
        return "UTF-8";
    return label;
}

// Decodes with the converter named for `label`; false when there is none.
bool TryDecode(std::string_view body, const std::string &label, bool fromMeta, const char *reason,
               DecodedPage &page)
{
    if (IsCodePageLabel(label)) {
        page = {std::string(UpToZero(body)), label, reason};
        return true;
    }
    const std::string converter = ConverterFor(label, fromMeta);
    std::string text;
    if (converter.empty() || !CharsetToGbk(body, converter, text))
        return false;
    page = {std::string(UpToZero(text)), converter, reason};
    return true;
}

} // namespace

std::string ContentTypeCharset(std::string_view contentType)
{
    const std::string lower = AsciiLower(std::string(contentType));
    std::size_t at = 0;
    while ((at = lower.find("charset", at)) != std::string::npos) {
        // Only a parameter named exactly "charset" counts (not "x-charset").
        const bool startsParameter = at == 0 || lower[at - 1] == ';' || lower[at - 1] == ' ' || lower[at - 1] == '\t';
        std::size_t value = at + 7;
        while (value < lower.size() && (lower[value] == ' ' || lower[value] == '\t'))
            ++value;
        if (startsParameter && value < lower.size() && lower[value] == '=') {
            const std::size_t end = lower.find(';', value + 1);
            return Trimmed(std::string_view(lower).substr(value + 1, end == std::string::npos ? end : end - value - 1));
        }
        at += 7;
    }
    return {};
}

std::string ContentTypeOf(std::string_view rawHeaders)
{
    std::string value;
    std::size_t start = 0;
    while (start < rawHeaders.size()) {
        std::size_t end = rawHeaders.find('\n', start);
        if (end == std::string_view::npos)
            end = rawHeaders.size();
        const std::string_view line = rawHeaders.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && AsciiLower(Trimmed(line.substr(0, colon))) == "content-type")
            value = Trimmed(line.substr(colon + 1));
        start = end + 1;
    }
    return value;
}

std::string MetaCharset(std::string_view bytes)
{
    const std::string_view head = UpToZero(bytes).substr(0, kMetaWindow);
    RegexEngine regex;
    if (!regex.Search("<meta.+?charset=[^\\w]?([-\\w]+)", head))
        return {};
    return regex.SubMatch(1, 1);
}

DecodedPage DecodePage(std::string_view body, std::string_view contentType)
{
    struct Mark {
        std::string_view bytes;
        const char *charset;
    };
    static const Mark marks[] = {
        {"\xEF\xBB\xBF", "UTF-8"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"},
    };
    DecodedPage page;
    for (const Mark &mark : marks) {
        if (body.substr(0, mark.bytes.size()) == mark.bytes &&
            TryDecode(body.substr(mark.bytes.size()), mark.charset, false, kCharsetByBom, page))
            return page;
    }
    const std::string declared = ContentTypeCharset(contentType);
    if (TryDecode(body, declared, false, kCharsetByContentType, page))
        return page;
    const std::string meta = AsciiLower(Trimmed(MetaCharset(body)));
    if (TryDecode(body, meta, true, kCharsetByMeta, page))
        return page;
    if (LooksLikeUtf8(UpToZero(body)) && TryDecode(body, "utf-8", false, kCharsetByDetection, page))
        return page;
    return {std::string(UpToZero(body)), "GBK", kCharsetByDefault};
}

bool LooksLikeUtf8(std::string_view bytes)
{
    bool beyondAscii = false;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int trail = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF)
            trail = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            else if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else
            return false;
        ++p;
        for (int i = 0; i < trail; ++i, ++p) {
            if (p == end)
                return beyondAscii || i > 0; // cut off at the end of the page
            const unsigned char byte = *p;
            if (byte < (i == 0 ? low : 0x80) || byte > (i == 0 ? high : 0xBF))
                return false;
        }
        beyondAscii = true;
    }
    return beyondAscii;
}
