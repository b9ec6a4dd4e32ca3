#pragma once

#include "novel/WorkManifest.h"

#include <string_view>
#include <unordered_map>
#include <vector>

// Which chapter of a work folder's manifest each row of a table of contents
// is. A row is the chapter the manifest knows under its address. A site that
// renumbers its chapter addresses lists every known chapter under a new
// address: a row under an address the manifest does not know, whose title
// belongs to a known chapter that is no longer listed under its old address,
// is that chapter, moved (each moved chapter is claimed once, in order).
// Rows without an address are nobody's. nullptr for a chapter new to the
// manifest.
//
// `Row` is any row with `address` and `title` (ChapterRow, DownloadChapter).
// Only views into the two tables are kept, so a 5,000-chapter table costs a
// few hash look-ups per row.
template <typename Row>
std::vector<const ManifestChapter *> KnownChaptersOf(const WorkManifest &known, const std::vector<Row> &listed)
{
    std::unordered_map<std::string_view, const ManifestChapter *> byAddress;
    byAddress.reserve(known.chapters.size());
    for (const ManifestChapter &chapter : known.chapters) {
        if (!chapter.address.empty())
            byAddress.emplace(chapter.address, &chapter);
    }
    std::unordered_map<std::string_view, bool> listedAddresses;
    listedAddresses.reserve(listed.size());
    for (const Row &row : listed) {
        if (!row.address.empty())
            listedAddresses.emplace(row.address, true);
    }
    // Known chapters the table no longer lists where they were, by title,
    // in manifest order: each may be claimed once by a row under a new address.
    std::unordered_map<std::string_view, std::vector<const ManifestChapter *>> moved;
    for (const ManifestChapter &chapter : known.chapters) {
        if (!chapter.address.empty() && !chapter.title.empty() && !listedAddresses.count(chapter.address))
            moved[chapter.title].push_back(&chapter);
    }
    std::unordered_map<std::string_view, std::size_t> claimed;
    std::vector<const ManifestChapter *> matches(listed.size(), nullptr);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const Row &row = listed[i];
        if (row.address.empty())
            continue;
        if (const auto at = byAddress.find(row.address); at != byAddress.end()) {
            matches[i] = at->second;
            continue;
        }
        if (const auto title = moved.find(row.title); title != moved.end()) {
            std::size_t &next = claimed[title->first];
            if (next < title->second.size())
                matches[i] = title->second[next++];
        }
    }
    return matches;
}
