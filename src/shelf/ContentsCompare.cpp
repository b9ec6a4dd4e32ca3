#include "ContentsCompare.h"

#include "novel/WorkDetails.h"
#include "novel/WorkManifest.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

ContentsComparison CompareContents(const WorkManifest &known, const std::vector<ChapterRow> &listed)
{
    ContentsComparison result;
    result.known = static_cast<int>(known.chapters.size());
    for (const ChapterRow &row : listed)
        result.listed += row.address.empty() ? 0 : 1;
    if (ContentsShrank(known, static_cast<std::size_t>(result.listed))) {
        result.shrank = true;
        return result;
    }

    // Views into the two tables: no text is copied, so a 5,000-chapter
    // comparison stays a few hash look-ups per row.
    std::unordered_set<std::string_view> knownAddresses;
    knownAddresses.reserve(known.chapters.size());
    for (const ManifestChapter &chapter : known.chapters) {
        if (!chapter.address.empty())
            knownAddresses.insert(chapter.address);
    }
    std::unordered_set<std::string_view> listedAddresses;
    listedAddresses.reserve(listed.size());
    for (const ChapterRow &row : listed) {
        if (!row.address.empty())
            listedAddresses.insert(row.address);
    }
    // Titles of known chapters the table no longer lists where they were:
    // each may be claimed once by a row under a new address.
    std::unordered_map<std::string_view, int> movedTitles;
    for (const ManifestChapter &chapter : known.chapters) {
        if (!chapter.address.empty() && !listedAddresses.count(chapter.address) && !chapter.title.empty())
            ++movedTitles[chapter.title];
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const ChapterRow &row = listed[i];
        // A row whose link cannot be followed can be neither new nor downloaded.
        if (row.address.empty() || knownAddresses.count(row.address))
            continue;
        if (const auto moved = movedTitles.find(row.title); moved != movedTitles.end() && moved->second > 0) {
            --moved->second;
            ++result.renumbered;
            continue;
        }
        result.newRows.push_back(i);
    }
    return result;
}
