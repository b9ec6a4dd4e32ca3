/*
 * Checks CheckRegex over a table of UTF-8 patterns converted to the code page. Usable patterns
 * must report ok, their capture-group count and an empty message. Rejected patterns must report a
 * non-empty message, which must contain the listed fragment where there is one and give the listed
 * position where it is above zero.
 */
#include "text/CodePage.h"
#include "text/RegexCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One expected verdict per pattern. Each field is checked only where it applies: groups only when
// ok, message only when non-null, and position only when above zero. This lets a case such as the
// truncated named group assert only that it fails with some message.
struct CheckCase {
    std::string pattern; // UTF-8
    bool ok;
    int groups;
    int position;        // 0 when ok
    const char *message; // a part of the library's message; nullptr when ok
};

TEST(RegexCheckTest, UsableExpressionsAndTheEnginesReasonForTheOthers)
{
    const std::vector<CheckCase> cases = {
        {"<dd><a href=\"(.*?)\">(.*?)</a></dd>", true, 2, 0, nullptr},
        {"<a href=#引号(.*?)#引号>", true, 1, 0, nullptr},
        {"(?:a)b", true, 0, 0, nullptr},
        // Escapes the old engine did not know stand for the letter itself.
        {"\\q(\\y)", true, 1, 0, nullptr},
        {"章节(\\d+)", true, 1, 0, nullptr},
        {"(", false, 0, 1, "missing closing parenthesis"},
        {"ab)", false, 0, 3, "unmatched closing parenthesis"},
        {"第一章[", false, 0, 4, "missing terminating ]"},
        {"第一章(?<n", false, 0, 0, nullptr},
        {"a{2,1}", false, 0, 0, "out of order"},
        {"", false, 0, 0, "empty"},
    };
    for (const CheckCase &c : cases) {
        // Positions count characters from 1, not code-page bytes. The 4 expected for 第一章[ is the
        // bracket after three Chinese characters, which sits at byte 7 of the converted pattern.
        const RegexCheckResult result = CheckRegex(Utf8ToGbk(c.pattern));
        EXPECT_EQ(result.ok, c.ok) << c.pattern;
        if (c.ok) {
            EXPECT_EQ(result.groups, c.groups) << c.pattern;
            EXPECT_EQ(result.message, "") << c.pattern;
        } else {
            EXPECT_FALSE(result.message.empty()) << c.pattern;
            if (c.message != nullptr) {
                EXPECT_NE(result.message.find(c.message), std::string::npos) << c.pattern << ": " << result.message;
            }
            if (c.position > 0) {
                EXPECT_EQ(result.position, c.position) << c.pattern;
            }
        }
    }
}

} // namespace
