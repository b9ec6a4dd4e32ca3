#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The two ways HtmlToText turns a UTF-8 fragment into its rendered text (UTF-8,
// "\r\n" line breaks). Both give the same text for every fragment the first
// one takes; tests hold them to that.

// A single pass for the fragments chapters and contents pages are made of:
// text, entities, comments, <br>, <p>, <div>, lists (also of definitions),
// tables with one row
// group, scripts and styles, and inline tags without "hidden" or a display
// style, not nested deeply. It holds no tree, only the page and its text.
// Returns false, with `text` unspecified, for anything else.
bool SimpleHtmlToText(std::string_view utf8, std::string &text);

// The full HTML5 parse, for any fragment.
std::string ParsedHtmlToText(std::string_view utf8);

// The full parse, given up when the parser's tree would take more than
// `memoryBytes`, when `deadline` passes or when `stop` is set. The parser
// cannot be interrupted, but every block it takes comes from an arena that
// can end the parse; the arena then frees the whole of it.
struct ParseBounds {
    size_t memoryBytes = SIZE_MAX;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool> *stop = nullptr;
};
enum class ParseEnd { Done, OutOfMemory, OutOfTime, Stopped };
ParseEnd ParsedHtmlToText(std::string_view utf8, const ParseBounds &bounds, std::string &text);
