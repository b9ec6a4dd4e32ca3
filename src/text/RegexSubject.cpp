/*
 * Converts the text to UTF-8 once and builds the folded copy lazily.
 */
#include "RegexSubject.h"

#include "text/AsciiCase.h"
#include "text/CodePage.h"

#include <algorithm>

RegexSubject::RegexSubject(std::string_view codePageText)
    : m_utf8(std::make_shared<const std::string>(GbkToUtf8(codePageText)))
{
}

const std::shared_ptr<const std::string> &RegexSubject::Folded() const
{
    if (!m_folded) {
        const bool hasUpper =
            std::any_of(m_utf8->begin(), m_utf8->end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        // With no ASCII capital present, the folded copy is the same shared string.
        m_folded = hasUpper ? std::make_shared<const std::string>(AsciiLower(*m_utf8)) : m_utf8;
    }
    return m_folded;
}
