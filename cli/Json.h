#pragma once

#include <nlohmann/json.hpp>

#include <iosfwd>
#include <string>
#include <string_view>

// Every command's JSON goes through nlohmann::json. Objects keep their keys
// in the order they were added, so output reads like the text form. Bytes
// that are not valid UTF-8 are written as U+FFFD, so the output always
// parses, whatever a page or a file held.
using Json = nlohmann::ordered_json;

// Compact JSON text of `value`, without a newline.
std::string JsonText(const Json &value);

// The version of every command's JSON output. Each output is an object whose
// last key is "version"; keys are lowerCamelCase throughout, as in source
// files. A change that takes a key away or changes its meaning raises it.
inline constexpr int kJsonVersion = 1;

// Compact JSON text and a newline on `out`; an object gets "version" last.
void PrintJson(std::ostream &out, const Json &value);

// JSON string literal (with the quotes) for UTF-8 text.
std::string JsonString(std::string_view utf8);
