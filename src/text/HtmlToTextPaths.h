#pragma once

#include <string>
#include <string_view>

// The two ways HtmlToText turns a UTF-8 fragment into its rendered text (UTF-8,
// "\r\n" line breaks). Both give the same text for every fragment the first
// one takes; tests hold them to that.

// A single pass for the fragments chapters are made of: text, entities,
// comments, <br>, <p>, <div>, scripts and styles, and inline tags without
// "hidden" or a display style. Returns false, with `text` unspecified, for
// anything else.
bool SimpleHtmlToText(std::string_view utf8, std::string &text);

// The full HTML5 parse, for any fragment.
std::string ParsedHtmlToText(std::string_view utf8);
