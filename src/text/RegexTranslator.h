#pragma once

#include <optional>
#include <string>
#include <string_view>

// The two steps that turn an expression as a user wrote it into one the
// matching library reads with the same meaning.

// Source expressions write a double quote as "#引号": every such token of the
// code-page `pattern` becomes '"', scanning left to right and stepping over
// each double-byte character as a whole.
std::string ReplaceQuoteToken(std::string_view pattern);

// Rewrites a UTF-8 expression in the syntax users wrote for (the old VBScript
// engine's) into PCRE2 syntax with the same meaning: line anchors that take
// "\n" and "\r" when `multiline`, ASCII-only letter case when `foldCase` (the
// subject is then matched in a copy whose ASCII letters are folded to lower
// case), escapes that engine did not know as the letters themselves.
// Returns nothing for an expression that engine rejected but PCRE2 would read
// as something else: "(*" (PCRE2's verbs and start options).
std::optional<std::string> TranslatePattern(std::string_view utf8, bool multiline, bool foldCase);
