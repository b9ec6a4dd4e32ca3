#include "BookMetadata.h"

#include "text/CodePage.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// The next code point of `utf8` at `i`, which moves past it; U+FFFD for a
// broken sequence (the conversions never make one, but a tally must not
// stall on one).
char32_t NextCodePoint(std::string_view utf8, std::size_t &i)
{
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80)
        return lead;
    int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (length < 0)
        return 0xFFFD;
    char32_t code = lead & (0x3F >> length);
    for (; length > 0; --length) {
        if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    }
    return code;
}

bool IsBlank(char32_t c)
{
    return c == ' ' || c == 0x3000 || c == 0xA0;
}

bool EndsName(char32_t c)
{
    switch (c) {
    case '\n': case '\r': case '\t': case '|': case '/': case ';': case 0xFF1B: // ；
    case 0xFF5C: // ｜
    case 0x3002: // 。
    case 0xFF0C: // ，
    case 0x3001: // 、
    case ',': case '[': case ']': case 0x3010: case 0x3011: // 【】
        return true;
    default:
        return false;
    }
}

bool IsHan(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

bool IsLatinLetter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

std::u32string Decode(std::string_view utf8)
{
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();)
        out += NextCodePoint(utf8, i);
    return out;
}

std::string Encode(std::u32string_view text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Where a label such as "作者：" or "Author:" ends in `text` at `at`, or npos.
std::size_t AfterLabel(const std::u32string &text, std::size_t at)
{
    static const std::u32string labels[] = {U"作者", U"author"};
    for (const std::u32string &label : labels) {
        if (text.size() - at < label.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < label.size() && same; ++k) {
            char32_t c = text[at + k];
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            same = c == label[k];
        }
        // "Author" inside a word ("Coauthor:") is no label.
        if (!same || (at > 0 && label[0] == 'a' && IsLatinLetter(text[at - 1])))
            continue;
        std::size_t i = at + label.size();
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i < text.size() && (text[i] == ':' || text[i] == 0xFF1A))
            return i + 1;
    }
    return std::u32string::npos;
}

// The name after a label: up to a separator, two blanks, or the next label.
std::u32string NameAt(const std::u32string &text, std::size_t i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    std::u32string name;
    bool cjk = false;
    for (; i < text.size() && !EndsName(text[i]); ++i) {
        const char32_t c = text[i];
        if (IsBlank(c)) {
            // One blank may join the words of a Latin name; a Chinese name
            // has none, and two blanks end any name.
            if (cjk || i + 1 >= text.size() || IsBlank(text[i + 1]))
                break;
            // "Author: Jane Doe Status: complete": the next word is a label.
            std::size_t end = i + 1;
            while (end < text.size() && !IsBlank(text[end]) && !EndsName(text[end]))
                ++end;
            if (text[end - 1] == ':' || text[end - 1] == 0xFF1A)
                break;
        }
        if (c == ':' || c == 0xFF1A)
            break;
        cjk = cjk || IsHan(c);
        name += c;
    }
    while (!name.empty() && IsBlank(name.back()))
        name.pop_back();
    return name;
}

std::uint64_t Fnv1a(std::string_view text, std::uint64_t hash)
{
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

std::string UuidText(unsigned char (&bytes)[16], int version)
{
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | (version << 4));
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
        if (i == 3 || i == 5 || i == 7 || i == 9)
            text += '-';
    }
    return text;
}

} // namespace

std::string AuthorFromWorkData(std::string_view workDataGbk)
{
    // A name longer than this is a sentence, not a name.
    constexpr std::size_t kMaxNameLength = 40;
    const std::u32string text = Decode(GbkToUtf8(workDataGbk));
    std::u32string found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t start = AfterLabel(text, at);
        if (start == std::u32string::npos)
            continue;
        const std::u32string name = NameAt(text, start);
        if (name.empty() || name.size() > kMaxNameLength)
            return {};
        if (!found.empty() && found != name)
            return {}; // two authors named differently: which one is unclear
        found = name;
        at = start;
    }
    return Utf8ToGbk(Encode(found));
}

void ScriptTally::Add(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (c < 0x80) {
            m_latin += IsLatinLetter(c);
        } else if (IsHan(c)) {
            ++m_han;
        } else if (c >= 0x3040 && c <= 0x30FF) {
            ++m_kana;
        } else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF)) {
            ++m_hangul;
        } else if (c >= 0x0400 && c <= 0x04FF) {
            ++m_cyrillic;
        } else if (IsLatinLetter(c)) {
            ++m_latin;
        }
    }
}

std::string ScriptTally::Language() const
{
    // A CJK character is about a word; a word of an alphabet about five
    // letters. Japanese text mixes Han with kana, so a fair share of kana
    // marks it.
    const std::size_t cjk = m_han + m_kana;
    const std::size_t latinWords = m_latin / 5;
    const std::size_t cyrillicWords = m_cyrillic / 5;
    if (cjk == 0 && m_hangul == 0 && latinWords == 0 && cyrillicWords == 0)
        return m_latin > 0 ? "en" : m_cyrillic > 0 ? "ru" : "zh";
    if (m_hangul >= cjk && m_hangul >= latinWords && m_hangul >= cyrillicWords)
        return "ko";
    if (cjk >= latinWords && cjk >= cyrillicWords)
        return m_kana * 5 >= cjk ? "ja" : "zh";
    return cyrillicWords > latinWords ? "ru" : "en";
}

std::string NewBookId()
{
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    unsigned char bytes[16];
    for (unsigned char &b : bytes)
        b = static_cast<unsigned char>(random());
    return UuidText(bytes, 4);
}

bool IsBookId(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

std::string VolumeBookId(std::string_view bookId, int volume)
{
    const std::string name = std::string(bookId) + "/volume/" + std::to_string(volume);
    const std::uint64_t high = Fnv1a(name, 0xCBF29CE484222325ull);
    const std::uint64_t low = Fnv1a(name, high ^ 0x9E3779B97F4A7C15ull);
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    // Version 8: made from the book's identifier, not at random.
    return UuidText(bytes, 8);
}
