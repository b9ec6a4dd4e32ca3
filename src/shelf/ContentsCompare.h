#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ChapterRow;
struct WorkManifest;

// What a table of contents says against the work folder's manifest. New
// chapters are rows whose address the manifest does not know. A site that
// renumbers its chapter addresses lists every known chapter under a new
// address: a row whose title belongs to a known chapter that is no longer
// listed under its old address is that chapter, moved, not a new one. A
// table that lists far fewer chapters than the manifest knows is a failing
// page, not a work that lost its chapters: nothing is new then, and nothing
// is taken as removed.
struct ContentsComparison {
    std::vector<std::size_t> newRows; // indices into the listed rows, in order
    int renumbered = 0;  // known chapters found again under another address
    int listed = 0;      // rows of the table that can be followed
    int known = 0;       // chapters of the manifest
    bool shrank = false; // far fewer listed than known: newRows is empty
};

ContentsComparison CompareContents(const WorkManifest &known, const std::vector<ChapterRow> &listed);
