#pragma once

#include "text/RegexMatcher.h"

#include <string_view>

// The reference for MatchAll: the same translated pattern compiled plainly
// (no offset limit) and matched by the textbook global loop, one PCRE2 call
// per match over the whole subject, with no window, no clock and no cache.
// Each attempt may take `attemptSteps` steps; the stack, depth and memory
// bounds are the engine's. Slower on hostile expressions and unbounded in
// time: for tests, fuzzing and benchmarks, never for a user's search.
RegexMatches PlainGlobalMatch(std::string_view translated, bool multiline, std::string_view subject, bool global,
                              uint32_t attemptSteps);
