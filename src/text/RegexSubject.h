#pragma once

#include <memory>
#include <string>
#include <string_view>

// A page made ready for matching: its text converted from the code page to
// UTF-8 once, then searched by as many expressions as needed (the search page
// by the search-list and cover expressions, the work page by the data and
// table-of-contents expressions). Engines that searched it share its text, so
// their matches stay readable after the subject is gone.
//
// The caseless copy (ASCII letters folded) is made on the first caseless
// search. A subject is used from one thread at a time.
class RegexSubject {
public:
    explicit RegexSubject(std::string_view codePageText);

    // The UTF-8 text; always valid UTF-8, cut at the first zero byte.
    const std::shared_ptr<const std::string> &Utf8() const { return m_utf8; }
    const std::shared_ptr<const std::string> &Folded() const;

private:
    std::shared_ptr<const std::string> m_utf8;
    mutable std::shared_ptr<const std::string> m_folded;
};
