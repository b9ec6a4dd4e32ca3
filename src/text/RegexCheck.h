#pragma once

#include <string>
#include <string_view>

// Whether a source expression can be used, and if not, why: the engine's own
// message and where in the expression it stopped. For the checks made when a
// source is saved; the search itself goes through RegexEngine.
struct RegexCheckResult {
    bool ok = false;
    std::string message; // English, as the regular-expression library words it; empty when ok
    int position = 0;    // 1-based character of the expression where the error was found; 0 when ok
    int groups = 0;      // capture groups of a usable expression
};

// `pattern` is code-page text with "#引号" standing for a double quote when
// `quoteToken` (as source expressions are run). An empty pattern is not usable.
RegexCheckResult CheckRegex(std::string_view pattern, bool quoteToken = true);
