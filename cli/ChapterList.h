#pragma once

#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

// The --chapters list of the download: "1-3,7" -> {{1, 3}, {7, 7}}. Strict:
// only ASCII digits, "-" and "," with nothing around them, no empty piece
// ("1-3,"), no sign ("+1"), no blank (" 1"), no zero, no range that runs
// backwards; nothing for anything else.
std::optional<std::vector<std::pair<int, int>>> ParseChapterList(std::string_view list);

// The chapter numbers the ranges name; false when one lies past `count`.
bool ChooseChapters(const std::vector<std::pair<int, int>> &ranges, int count, std::set<int> &chosen);
