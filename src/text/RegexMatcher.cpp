#include "text/RegexMatcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// Floor of the steps one attempt may take by default: a chapter list of
// thousands of links needs a tiny fraction of it; an expression such as
// (a+)+b over a long run of "a" reaches it within a few milliseconds.
constexpr uint32_t kAttemptSteps = 2'000'000;
// The interpreter (used only when the JIT stack runs out) keeps its
// backtracking frames on the heap: bound their nesting and their memory.
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 128 * 1024;
constexpr size_t kJitStackStart = 64 * 1024;
constexpr size_t kJitStackMax = 64 * 1024 * 1024;
// Group offsets kept for one search; beyond it the search gives up rather
// than fill the memory (some 500,000 matches of an expression with 15 groups).
constexpr size_t kMaxOffsets = 16 * 1024 * 1024;

struct MatchContextFree {
    void operator()(pcre2_match_context *context) const { pcre2_match_context_free(context); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack *stack) const { pcre2_jit_stack_free(stack); }
};
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;
using JitStack = std::unique_ptr<pcre2_jit_stack, JitStackFree>;

// Milliseconds of a coarse monotonic clock: reading it costs a few
// nanoseconds, and its few milliseconds of grain are nothing to a budget of
// seconds.
int64_t CoarseMilliseconds()
{
    timespec now{};
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The JIT's stack for this thread, made once: making one maps its whole size.
pcre2_jit_stack *ThreadJitStack()
{
    thread_local const JitStack stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    return stack.get();
}

size_t Utf8CharLength(std::string_view text, size_t i)
{
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Where the next call of the matcher may look. Two things decide it.
//
// The clock: a call that took two ticks or more makes the next window the
// smallest, so that the clock is read often while the expression is costly
// here; a quick call doubles it, up to the largest.
//
// The steps: an attempt may take `Limit()` steps and a call `callSteps`, so a
// call may start at no more than callSteps / Limit() places. The limit starts
// low, so that the window can be large; when an attempt needs more, the same
// place is searched again with a limit eight times higher over fewer places,
// up to the steps one attempt is allowed. The costly place lies somewhere in
// the window that ran out, so the limit stays up until the search has gone
// past that window's end, then comes down a level at each call.
class Window {
public:
    Window(uint32_t attemptSteps, uint64_t callSteps)
        : m_maxLimit(std::max<uint32_t>(attemptSteps, 1)), m_firstLimit(std::min(kFirstLimit, m_maxLimit)),
          m_limit(m_firstLimit), m_callSteps(callSteps)
    {
    }

    // Places one call may start a match at (at least one).
    size_t Places() const
    {
        const uint64_t bySteps = std::max<uint64_t>(1, m_callSteps / m_limit);
        return static_cast<size_t>(std::min<uint64_t>(m_clockPlaces, bySteps));
    }
    uint32_t Limit() const { return m_limit; }

    void Took(int64_t milliseconds)
    {
        m_clockPlaces = milliseconds > 1 ? kSmallest : std::min(m_clockPlaces * 2, kLargest);
    }
    // An attempt of the call that could start up to `last` needed more than
    // the limit: false when it already was the highest allowed.
    bool Raise(size_t last)
    {
        if (m_limit >= m_maxLimit)
            return false;
        m_limit = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{m_limit} * kStep, m_maxLimit));
        m_costlyUntil = std::max(m_costlyUntil, last);
        return true;
    }
    // The next call starts at `start`.
    void MovedTo(size_t start)
    {
        if (start > m_costlyUntil)
            m_limit = std::max(m_firstLimit, m_limit / kStep);
    }

private:
    static constexpr size_t kFirst = 1024;
    static constexpr size_t kSmallest = 16;
    static constexpr size_t kLargest = 16 * 1024;
    static constexpr uint32_t kFirstLimit = 1024;
    static constexpr uint32_t kStep = 8;

    const uint32_t m_maxLimit;
    const uint32_t m_firstLimit;
    uint32_t m_limit;
    const uint64_t m_callSteps;
    size_t m_clockPlaces = kFirst;
    size_t m_costlyUntil = 0; // the end of the last window whose limit ran out
};

// One call of the matcher from `start`. When the JIT runs out of stack the
// call is repeated by the interpreter, whose frames live on the heap.
int MatchFrom(const pcre2_code *code, std::string_view subject, size_t start, pcre2_match_data *data,
              pcre2_match_context *context)
{
    // The subject is valid UTF-8 (it came out of the code-page conversion,
    // which writes nothing else): PCRE2 need not check it again.
    const auto run = [&](uint32_t extra) {
        return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                           PCRE2_NO_UTF_CHECK | extra, data, context);
    };
    int rc = run(0);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = run(PCRE2_NO_JIT);
    return rc;
}

} // namespace

uint32_t DefaultAttemptSteps(size_t size)
{
    // Two steps a byte leave room for a lazy body expression with a second
    // lazy part after it, over chapters of tens of megabytes.
    return static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{size} * 2, kAttemptSteps, UINT32_MAX));
}

RegexMatches MatchAll(const RegexProgram &program, std::string_view subject, bool global, const RegexBudget &budget)
{
    RegexMatches result;
    result.groups = program.GroupCount();
    if (subject.size() >= RegexMatches::kUnset) {
        result.outcome = RegexOutcome::Limit;
        return result;
    }
    const MatchContext context(pcre2_match_context_create(nullptr));
    const MatchData data(pcre2_match_data_create_from_pattern(program.Code(), nullptr));
    if (!context || !data) {
        result.outcome = RegexOutcome::Limit;
        return result;
    }
    pcre2_set_depth_limit(context.get(), kDepthLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
    if (pcre2_jit_stack *stack = ThreadJitStack())
        pcre2_jit_stack_assign(context.get(), nullptr, stack);

    const auto now = [&budget] { return budget.clock ? budget.clock() : CoarseMilliseconds(); };
    const size_t pairs = result.groups + 1;
    std::vector<RegexMatches::Offset> &offsets = result.offsets;
    offsets.reserve(std::min(kMaxOffsets, (subject.size() / 64 + 8) * 2 * pairs));
    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data.get());
    Window window(budget.attemptSteps ? budget.attemptSteps : DefaultAttemptSteps(subject.size()), budget.callSteps);
    int64_t before = now();
    const int64_t deadline = before + budget.milliseconds;
    size_t start = 0;
    for (;;) {
        // The last place this call may start a match at; the next window
        // begins at the first character after it.
        const size_t last = start + window.Places() - 1;
        const bool windowed = last < subject.size();
        pcre2_set_offset_limit(context.get(), windowed ? last : PCRE2_UNSET);
        pcre2_set_match_limit(context.get(), window.Limit());
        if (budget.onCall)
            budget.onCall(start, windowed ? last : subject.size());
        const int rc = MatchFrom(program.Code(), subject, start, data.get(), context.get());
        const int64_t after = now();
        if (after > deadline) {
            result.outcome = RegexOutcome::OutOfTime;
            break;
        }
        window.Took(after - before);
        before = after;
        if (rc == PCRE2_ERROR_MATCHLIMIT) {
            if (window.Raise(last))
                continue; // the same place again, allowed more steps
            result.outcome = RegexOutcome::Limit;
            break;
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (!windowed) {
                result.outcome = RegexOutcome::Complete;
                break;
            }
            // Nothing starts up to `last`: go on after it, at a character's
            // start (the end of the subject is a place too).
            start = last + 1;
            while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
                ++start;
            window.MovedTo(start);
            continue;
        }
        if (rc <= 0) {
            result.outcome = RegexOutcome::Limit;
            break;
        }
        if (offsets.size() + 2 * pairs > kMaxOffsets) {
            result.outcome = RegexOutcome::TooManyMatches;
            break;
        }
        for (size_t g = 0; g < pairs; ++g) {
            const bool set = g < static_cast<size_t>(rc) && vector[2 * g] != PCRE2_UNSET;
            offsets.push_back(set ? static_cast<RegexMatches::Offset>(vector[2 * g]) : RegexMatches::kUnset);
            offsets.push_back(set ? static_cast<RegexMatches::Offset>(vector[2 * g + 1]) : RegexMatches::kUnset);
        }
        const size_t matchStart = vector[0];
        const size_t matchEnd = std::max(vector[1], matchStart);
        if (!global) {
            result.outcome = RegexOutcome::Complete;
            break;
        }
        if (matchEnd > matchStart) {
            start = matchEnd;
        } else if (matchStart < subject.size()) {
            // An empty match: go on one whole character further, never
            // inside a UTF-8 sequence and never twice at the same place.
            start = matchStart + Utf8CharLength(subject, matchStart);
        } else {
            result.outcome = RegexOutcome::Complete;
            break;
        }
        window.MovedTo(start);
    }
    if (result.outcome != RegexOutcome::Complete)
        offsets.clear();
    return result;
}
