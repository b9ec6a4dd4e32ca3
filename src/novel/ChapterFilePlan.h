#pragma once

#include "novel/DownloadEngine.h"

#include <string>
#include <vector>

struct WorkManifest;

// The file name (UTF-8) every chapter of a table of contents is saved under,
// in a work folder that may hold some of the work already. Without a
// manifest the names are ChapterFileNames'. With one, a file belongs to the
// chapter the manifest names it for, whatever the table lists now:
//   - a chapter the manifest knows (KnownChaptersOf: by address, or moved by
//     a site that renumbered its addresses) keeps its file name, so a table
//     that grew before it, or a switch of the numbered style, renames nothing;
//   - any other chapter takes its planned name, or, where that name is
//     another chapter's file, the next free " (2)", " (3)" ... of it, so it
//     never overwrites a saved chapter (a chapter inserted before one of the
//     same title).
// A name in the manifest that is not a plain file name is not kept.
std::vector<std::string> PlanChapterFileNames(const std::vector<DownloadChapter> &chapters, bool numbered,
                                              const WorkManifest *known);

// The file name (UTF-8, with ".txt") of every chapter of a table of
// contents, by position: the cleaned title; "第N章" when the title cleans to
// nothing; " (2)", " (3)" ... after a name an earlier chapter already has;
// with `numbered`, the row number zero-padded in front ("0007-").
std::vector<std::string> ChapterFileNames(const std::vector<DownloadChapter> &chapters, bool numbered);
