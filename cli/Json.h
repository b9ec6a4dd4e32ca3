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

// Compact JSON text and a newline on `out`.
void PrintJson(std::ostream &out, const Json &value);

// JSON string literal (with the quotes) for UTF-8 text.
std::string JsonString(std::string_view utf8);
