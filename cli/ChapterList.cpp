/*
 * Turns the download's --chapters list into inclusive ranges and expands them into chapter
 * numbers. ParseChapterList splits the list on commas, splits each piece at its first dash and
 * reads both ends with Number; ChooseChapters then checks the ranges against the work's chapter
 * count.
 */
#include "ChapterList.h"

namespace {

// Chapter numbers this long are beyond any table of contents; the limit
// keeps the number far from overflowing.
constexpr std::size_t kMaxDigits = 7;

// Digits only, 1 to 7 of them, with a value of at least 1: "007" gives 7, while "0" and "12345678"
// give nothing; 9,999,999 is the largest accepted.
std::optional<int> Number(std::string_view digits)
{
    if (digits.empty() || digits.size() > kMaxDigits)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<std::pair<int, int>>> ParseChapterList(std::string_view list)
{
    std::vector<std::pair<int, int>> ranges;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view piece = list.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                          : comma - start);
        const std::size_t dash = piece.find('-');
        const std::optional<int> first = Number(piece.substr(0, dash));
        // Example "1-3,7": "1-3" gives {1,3}, and "7" has no dash, so it gives {7,7}. "1-2-3"
        // fails, since "2-3" is not a number.
        const std::optional<int> last = dash == std::string_view::npos ? first : Number(piece.substr(dash + 1));
        if (!first || !last || *last < *first)
            return std::nullopt;
        ranges.emplace_back(*first, *last);
        if (comma == std::string_view::npos)
            return ranges;
        start = comma + 1;
    }
}

// Numbers go into a set, so overlapping ranges add each chapter once. The set is not cleared, and
// ranges before one that lies past count are already inserted when false comes back.
bool ChooseChapters(const std::vector<std::pair<int, int>> &ranges, int count, std::set<int> &chosen)
{
    for (const auto &[first, last] : ranges) {
        if (last > count)
            return false;
        for (int n = first; n <= last; ++n)
            chosen.insert(n);
    }
    return true;
}
