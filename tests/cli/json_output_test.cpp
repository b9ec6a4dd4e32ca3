/*
 * Checks that JsonString escapes quotes, backslashes, tabs, newlines, carriage returns and NUL,
 * and replaces bytes that are not valid UTF-8 with U+FFFD. Also checks that JsonText writes object
 * keys in the order they were given.
 */
#include "Json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whatever bytes a page or a file name holds, the output must parse.
TEST(JsonOutputTest, TextsBecomeValidJsonStrings)
{
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        {"plain", "\"plain\""},
        {"引号\"与\\斜线", "\"引号\\\"与\\\\斜线\""},
        {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"bad\xff" "byte", "\"bad\xEF\xBF\xBD" "byte\""},
        {"cut\xE4\xB8", "\"cut\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case &c : cases) {
        const std::string text = JsonString(c.in);
        EXPECT_EQ(text, c.out);
        // Beyond matching the expected text, every output must be accepted by nlohmann's parser as
        // a complete JSON value.
        EXPECT_TRUE(nlohmann::json::accept(text)) << text;
    }
}

TEST(JsonOutputTest, ObjectsKeepTheirKeyOrder)
{
    EXPECT_EQ(JsonText({{"name", "b"}, {"address", "a"}, {"cover", ""}}),
              R"({"name":"b","address":"a","cover":""})");
}

} // namespace
