// Work run in a child process: what it returns comes back byte for byte, and
// a crash, an exception or a hang there is an answer here, never a crash.

#include "platform/IsolatedCall.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{

TEST(RunIsolated, OutputComesBackWhole)
{
    std::string bytes(5 << 20, 'x'); // more than any pipe holds at once
    bytes[1] = '\0';
    bytes[bytes.size() - 1] = '\xFF';
    const IsolatedResult result = RunIsolated([&bytes] { return bytes; }, 30);
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.output, bytes);
    EXPECT_TRUE(RunIsolated([] { return std::string(); }, 30).ok);
}

TEST(RunIsolated, FailuresOfTheWorkAreAnswers)
{
    const struct {
        const char *name;
        std::function<std::string()> work;
        int timeoutSeconds;
        const char *problem;
    } cases[] = {
        {"crash",
         [] {
             std::raise(SIGSEGV);
             return std::string("never");
         },
         30, "it crashed (signal 11)"},
        {"abort",
         [] {
             std::abort();
             return std::string();
         },
         30, "it crashed (signal 6)"},
        {"exception", []() -> std::string { throw std::runtime_error("bad"); }, 30, "it failed (exit status 3)"},
        {"hang",
         [] {
             std::this_thread::sleep_for(std::chrono::seconds(60));
             return std::string("late");
         },
         1, "it took longer than 1 s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const IsolatedResult result = RunIsolated(c.work, c.timeoutSeconds);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_TRUE(result.output.empty());
    }
}

} // namespace
