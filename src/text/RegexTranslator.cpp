#include "text/RegexTranslator.h"

#include "text/AsciiCase.h"
#include "text/CodePage.h"

#include <algorithm>

namespace {

// Length of the code-page character that starts at `i`: one byte for ASCII,
// four for a GB18030 four-byte sequence, two for any other lead byte (a lead
// byte is stepped over with the byte after it, whatever that byte is).
size_t CodePageCharLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= text.size())
        return 1;
    const auto isDigit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    if (isDigit(byte(i + 1)) && i + 3 < text.size() && byte(i + 2) >= 0x81 && byte(i + 2) <= 0xFE &&
        isDigit(byte(i + 3)))
        return 4;
    return 2;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letter escapes that keep their meaning; every other escaped letter stands
// for the letter itself, as it did for the expressions' original engine
// (PCRE2 would read \A \G \K \Q \R \X \h \p ... as something else, or reject
// them).
bool IsKnownLetterEscape(char c)
{
    return std::string_view("bBdDfnrsStwWxuc").find(c) != std::string_view::npos;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of the \xHH or \uHHHH escape whose letter is at `i`; -1 when the
// digits are not all there (the letter then stands for itself).
long EscapedCodePoint(std::string_view pattern, size_t i, size_t &digits)
{
    digits = pattern[i] == 'x' ? 2 : 4;
    if (i + digits >= pattern.size())
        return -1;
    long value = 0;
    for (size_t k = 1; k <= digits; ++k) {
        const int digit = HexValue(pattern[i + k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The character a one-letter escape stands for inside a set; -1 for a class
// (\d \w \s ...), which ends no range.
long EscapedCharacter(char c)
{
    static constexpr std::string_view kClasses = "dDsSwW";
    static constexpr std::string_view kControls = "btnfr"; // 08 09 0A 0C 0D
    static constexpr char kControlCodes[] = {0x08, 0x09, 0x0A, 0x0C, 0x0D};
    if (kClasses.find(c) != std::string_view::npos)
        return -1;
    if (const size_t k = kControls.find(c); k != std::string_view::npos)
        return kControlCodes[k];
    return IsAsciiLetter(c) || (c >= '0' && c <= '9') ? 0 : static_cast<unsigned char>(c);
}

bool IsUpper(long c)
{
    return c >= 'A' && c <= 'Z';
}

// Rewrites an expression in the syntax users wrote for into PCRE2 syntax.
// Line anchors: with `multiline` "^" matches after "\n" or "\r" and "$"
// before them (PCRE2's own anchors would also take a lone "\r" but not a
// position between "\r" and "\n"). Inside a set "[" is an ordinary character.
//
// With `foldCase` the expression is run over a copy of the subject whose
// ASCII letters are folded to lower case: letters outside a set are folded
// too, and a set gains the lower-case twin of every upper-case letter it holds.
// That keeps IgnoreCase to ASCII letters (PCRE2's own caseless mode would
// also pair "é" with "É" and "k" with the Kelvin sign).
class PatternTranslator {
public:
    PatternTranslator(std::string_view pattern, bool multiline, bool foldCase)
        : m_pattern(pattern), m_multiline(multiline), m_fold(foldCase)
    {
    }

    std::optional<std::string> Run()
    {
        m_out.clear();
        m_out.reserve(m_pattern.size() + 16);
        for (m_i = 0; m_i < m_pattern.size(); ++m_i) {
            if (m_pattern[m_i] == '\\' && m_i + 1 < m_pattern.size())
                Escape();
            else if (m_inSet)
                SetCharacter(m_pattern[m_i]);
            else
                Character(m_pattern[m_i]);
            if (m_rejected)
                return std::nullopt;
        }
        return std::move(m_out);
    }

private:
    // m_i is at a backslash that has a character after it.
    void Escape()
    {
        const char next = m_pattern[m_i + 1];
        if (static_cast<unsigned char>(next) >= 0x80) {
            m_out += '\\'; // an escaped multibyte character is itself
            return;
        }
        ++m_i;
        size_t digits = 0;
        const long code = (next == 'x' || next == 'u') ? EscapedCodePoint(m_pattern, m_i, digits) : -1;
        if (code >= 0) {
            if (m_fold && !m_inSet && IsUpper(code)) {
                m_out += AsciiLower(static_cast<char>(code));
            } else {
                m_out.append(m_pattern.substr(m_i - 1, digits + 2));
            }
            m_i += digits;
            SetItem(code);
            return;
        }
        if (IsAsciiLetter(next) && !IsKnownLetterEscape(next)) {
            if (next == 'v') {
                m_out += "\\x0B"; // a vertical tab, not PCRE2's class of vertical space
                SetItem(0x0B);
            } else {
                Literal(next);
            }
            return;
        }
        m_out += '\\';
        m_out += next;
        // A class (\d \w \s ...) ends no range; any other escape is one character.
        SetItem(EscapedCharacter(next));
    }

    void Character(char c)
    {
        if (c == '[') {
            m_inSet = true;
            m_lastItem = -1;
            m_rangeFrom = -1;
            m_twins.clear();
            m_out += c;
            if (m_i + 1 < m_pattern.size() && m_pattern[m_i + 1] == '^')
                m_out += m_pattern[++m_i];
        } else if (c == '(' && m_i + 1 < m_pattern.size() && m_pattern[m_i + 1] == '*') {
            // A group cannot start with a quantifier in the users' syntax;
            // PCRE2 would read a verb such as (*COMMIT), whose effect on the
            // search depends on where each call of the matcher starts.
            m_rejected = true;
        } else if (m_multiline && c == '^') {
            m_out += "(?<![^\\r\\n])";
        } else if (m_multiline && c == '$') {
            m_out += "(?![^\\r\\n])";
        } else {
            Literal(c);
        }
    }

    void SetCharacter(char c)
    {
        if (c == ']') {
            m_inSet = false;
            m_out += m_twins;
            m_out += c;
            return;
        }
        const bool rangeDash = c == '-' && m_lastItem >= 0 && m_i + 1 < m_pattern.size() && m_pattern[m_i + 1] != ']';
        if (rangeDash) {
            m_rangeFrom = m_lastItem;
            m_lastItem = -1;
            m_out += c;
            return;
        }
        if (c == '[')
            m_out += '\\';
        m_out += c;
        // The lead byte of a multibyte character stands for it: above every letter.
        SetItem(static_cast<unsigned char>(c));
    }

    // A letter or other character that matches itself.
    void Literal(char c)
    {
        if (m_inSet) {
            m_out += c;
            SetItem(static_cast<unsigned char>(c));
        } else {
            m_out += m_fold ? AsciiLower(c) : c;
        }
    }

    // Notes one character (its code point, or -1 for a class) of the current
    // set, and the lower-case twins of the upper-case letters it brings in
    // alone or as the end of a range.
    void SetItem(long code)
    {
        if (!m_inSet)
            return;
        const long from = m_rangeFrom >= 0 ? m_rangeFrom : code;
        m_lastItem = m_rangeFrom >= 0 ? -1 : code;
        m_rangeFrom = -1;
        if (!m_fold || from < 0 || code < 0)
            return;
        const long first = std::max<long>(from, 'A');
        const long last = std::min<long>(code, 'Z');
        if (first > last)
            return;
        m_twins += AsciiLower(static_cast<char>(first));
        if (last > first) {
            m_twins += '-';
            m_twins += AsciiLower(static_cast<char>(last));
        }
    }

    std::string_view m_pattern;
    bool m_multiline;
    bool m_fold;
    std::string m_out;
    size_t m_i = 0;
    bool m_inSet = false;
    bool m_rejected = false;
    long m_lastItem = -1;  // the set's last character, -1 after a class or a range
    long m_rangeFrom = -1; // the start of a range whose "-" was just read
    std::string m_twins;   // lower-case letters the current set gains
};

} // namespace

std::string ReplaceQuoteToken(std::string_view pattern)
{
    static const std::string token = std::string("#").append(Utf8ToGbk("引号"));
    std::string out;
    out.reserve(pattern.size());
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern.compare(i, token.size(), token) == 0) {
            out += '"';
            i += token.size();
            continue;
        }
        const size_t length = CodePageCharLength(pattern, i);
        out.append(pattern.substr(i, length));
        i += length;
    }
    return out;
}

std::optional<std::string> TranslatePattern(std::string_view utf8, bool multiline, bool foldCase)
{
    return PatternTranslator(utf8, multiline, foldCase).Run();
}
