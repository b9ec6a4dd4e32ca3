#pragma once

#include "novel/MultiSourceSearch.h"

#include <filesystem>
#include <optional>

struct ResultRow;

// The source a result row came from when every source was searched, read
// afresh from the program folder's store with its choices; nothing for a
// row of an ordinary search (or a source deleted since), which works with
// the active source and the window's choices.
std::optional<SearchSource> ResultRowSource(const std::filesystem::path &programFolder, const ResultRow &row);
