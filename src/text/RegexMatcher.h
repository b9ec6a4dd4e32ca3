#pragma once

#include "text/RegexProgram.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// What bounds one search, and the seam through which tests steer it.
struct RegexBudget {
    // Milliseconds of a monotonic clock, read between calls of the matcher;
    // empty for the system's coarse monotonic clock.
    std::function<int64_t()> clock;
    // Wall-clock time one whole search may take.
    int64_t milliseconds = 2000;
    // Backtracking steps one match attempt may take at most; 0 for the
    // default, which grows with the subject (a lazy "([\s\S]*?)</div>"
    // takes about one step per byte of the chapter it spans).
    uint32_t attemptSteps = 0;
    // Steps one call of the matcher may take over all the places it may start
    // a match at: what bounds the time between two looks at the clock.
    uint64_t callSteps = 16 * 1024 * 1024;
    // Told the first and the last place at which each call of the matcher may
    // start a match (for tests that place matches at those edges).
    std::function<void(size_t first, size_t last)> onCall;
};

enum class RegexOutcome {
    Complete,     // every match found
    Invalid,      // no program to run
    OutOfTime,    // the budget's milliseconds ran out
    Limit,        // an attempt needed more steps, stack or memory than allowed
    TooManyMatches,
};

// Every match of a search as offsets into the UTF-8 subject:
// (groups + 1) start/end pairs per match, kUnset for a group that took no
// part. Filled only when the outcome is Complete.
struct RegexMatches {
    using Offset = uint32_t;
    static constexpr Offset kUnset = UINT32_MAX;

    RegexOutcome outcome = RegexOutcome::Invalid;
    size_t groups = 0;
    std::vector<Offset> offsets;

    size_t Count() const { return offsets.size() / (2 * (groups + 1)); }
};

// The steps one attempt may take by default over a subject of `size` bytes.
uint32_t DefaultAttemptSteps(size_t size);

// Runs `program` over the valid UTF-8 `subject` from its start: every match
// when `global`, else the first. After an empty match the search goes on one
// character further.
//
// The search runs in windows: each call of the matcher may start a match at
// no more than a window of places, and the clock is read between calls, so
// the time budget holds within a fraction of a second while an ordinary
// search pays nothing for it. The result is exactly that of one plain global
// match over the whole subject (RegexPlainMatch), whatever the window sizes.
RegexMatches MatchAll(const RegexProgram &program, std::string_view subject, bool global = true,
                      const RegexBudget &budget = {});
