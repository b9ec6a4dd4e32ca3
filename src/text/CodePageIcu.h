#pragma once

#include <string>
#include <string_view>

// The code-page conversions done entirely by ICU, byte for byte what GbkToUtf8
// and Utf8ToGbk give. The fast conversions hand ICU the stretches they do not
// decode themselves (broken sequences, rare characters); tests compare the two.
// Unlike GbkToUtf8 and Utf8ToGbk these do not stop at a zero byte.
std::string IcuGbkToUtf8(std::string_view gbk);
std::string IcuUtf8ToGbk(std::string_view utf8);
