// The windowed search against one plain global match: any expression over
// any page must give the same matches and groups both ways. Either side may
// stop on a limit or the time budget instead; a different list of matches is
// a fault.
// Input: option bits (1 multiline, 2 global, 4|8 the clock: the real one,
// one that never moves, one that moves two ticks at every read, a mix),
// pattern, 0, subject. A part that is not UTF-8 is read as code-page text.

#include "FuzzInput.h"
#include "Utf8Check.h"

#include "text/CodePage.h"
#include "text/RegexMatcher.h"
#include "text/RegexPlainMatch.h"
#include "text/RegexTranslator.h"

#include <string>

namespace {

// Small enough that a costly expression over the largest subject ends in
// about a second on both sides, large enough to hold the largest window.
constexpr size_t kMaxSubject = 20 * 1024;
constexpr uint32_t kAttemptSteps = 4096;

std::string AsUtf8(std::string_view text)
{
    return IsValidUtf8(text) ? std::string(text) : GbkToUtf8(text);
}

RegexBudget Budget(unsigned clock)
{
    RegexBudget budget;
    budget.attemptSteps = kAttemptSteps;
    if (clock == 0)
        return budget;
    budget.milliseconds = int64_t{1} << 50;
    budget.clock = [clock, now = int64_t{0}, reads = uint32_t{0}]() mutable {
        ++reads;
        const bool slow = clock == 2 || (clock == 3 && (reads * 2654435761u) >> 29 < 3);
        return now += slow ? 2 : 0;
    };
    return budget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size, 2);
    const bool multiline = input.flag(0);
    const bool global = input.flag(1);
    const std::string pattern = AsUtf8(input.parts[0]);
    std::string subject = AsUtf8(input.parts[1].substr(0, kMaxSubject));

    const auto translated = TranslatePattern(pattern, multiline, false);
    if (!translated)
        return 0;
    const auto program = RegexProgram::Compile(*translated, multiline);
    const RegexMatches plain = PlainGlobalMatch(*translated, multiline, subject, global, kAttemptSteps);
    if (!program) {
        FUZZ_CHECK(plain.outcome == RegexOutcome::Invalid);
        return 0;
    }
    FUZZ_CHECK(plain.outcome != RegexOutcome::Invalid);
    const RegexMatches windowed = MatchAll(*program, subject, global, Budget((input.flags >> 2) & 3));
    FUZZ_CHECK(windowed.groups == plain.groups);
    if (windowed.outcome != RegexOutcome::Complete || plain.outcome != RegexOutcome::Complete)
        return 0;
    FUZZ_CHECK(windowed.offsets == plain.offsets);
    FUZZ_CHECK(global || windowed.Count() <= 1);
    size_t previous = 0;
    for (size_t i = 0; i < windowed.offsets.size(); i += 2 * (windowed.groups + 1)) {
        // Matches come in page order, each within the page.
        FUZZ_CHECK(windowed.offsets[i] >= previous && windowed.offsets[i + 1] <= subject.size());
        previous = windowed.offsets[i];
    }
    return 0;
}
