#pragma once

#include "text/RegexSubject.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

class HtmlConversionMemory;

// Picking and cleaning page fragments. Both take and give code-page text.

// Group 1 of the last match of `pattern` (a source expression: case-sensitive,
// multiline, global, quote token on) in `subject`; empty text when nothing
// matches, the pattern cannot be used or has no group.
std::string LastMatchGroup(std::string_view subject, std::string_view pattern);
std::string LastMatchGroup(const RegexSubject &subject, std::string_view pattern);

// The plain text a browser renders for the HTML fragment `html` (its
// innerText): block elements and <br> become line breaks, paragraphs are set
// apart by an empty line, entities are decoded, scripts, styles and comments
// dropped, white space collapsed outside <pre>, &nbsp; becomes a plain space.
// Line breaks are "\r\n". Any input, however broken or deep, ends promptly.
// Empty text for a page that HtmlToTextWithin's default bounds refuse.
std::string HtmlToText(std::string_view html);

// Bounds on one conversion. A dense page can take far more time and memory
// to convert than its size suggests; past these it is given up instead.
struct HtmlToTextLimits {
    // How long the conversion may run once its memory is free; none at 0.
    std::chrono::milliseconds timeLimit{60'000};
    // Set from another thread to end the conversion (or its wait) early.
    const std::atomic<bool> *stop = nullptr;
    // Shared with the conversions running at once; the process-wide one
    // when null.
    HtmlConversionMemory *memory = nullptr;
};

enum class HtmlToTextOutcome {
    Converted,
    TooComplex, // it would need more memory or time than it may have
    Stopped,    // the stop flag was set
};

struct HtmlToTextResult {
    HtmlToTextOutcome outcome = HtmlToTextOutcome::Converted;
    std::string text;             // code-page text, when converted
    bool overTime = false;        // too complex: it ran out of time, not memory
    size_t memoryLimitBytes = 0;  // too complex: what the page's tree could have
    int timeLimitSeconds = 0;     // too complex: the time it could have
};

// HtmlToText within `limits`.
HtmlToTextResult HtmlToTextWithin(std::string_view html, const HtmlToTextLimits &limits);
