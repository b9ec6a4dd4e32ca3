/*
 * Counts the rows that have an address, stops early when the table has shrunk against the
 * manifest, and otherwise matches the rows to known chapters to sort each into new, moved to
 * another address or already known.
 */
#include "ContentsCompare.h"

#include "novel/KnownChapters.h"
#include "novel/WorkDetails.h"
#include "novel/WorkManifest.h"

ContentsComparison CompareContents(const WorkManifest &known, const std::vector<ChapterRow> &listed)
{
    ContentsComparison result;
    result.known = static_cast<int>(known.chapters.size());
    for (const ChapterRow &row : listed)
        result.listed += row.address.empty() ? 0 : 1;
    // A shrunk table returns with only the counts and the flag set, so no row is reported as new.
    if (ContentsShrank(known, static_cast<std::size_t>(result.listed))) {
        result.shrank = true;
        return result;
    }

    const std::vector<const ManifestChapter *> matches = KnownChaptersOf(known, listed);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // A row whose link cannot be followed can be neither new nor downloaded.
        if (listed[i].address.empty())
            continue;
        if (!matches[i])
            result.newRows.push_back(i);
        else if (matches[i]->address != listed[i].address)
            ++result.renumbered;
    }
    return result;
}
