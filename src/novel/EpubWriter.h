#pragma once

#include "novel/EpubDocuments.h"

#include <filesystem>
#include <string>
#include <vector>

// Writes an EPUB 3 of a work with libzip: "mimetype" first and stored, the
// package document, the navigation document and an NCX for older readers, a
// stylesheet, a cover page as the first page when the work folder holds a
// JPEG, PNG or GIF cover, and one XHTML document per chapter with its title
// as heading. Each chapter file is read from the work folder only when the
// archive reaches it, so memory stays small however long the work is.
//
// Written beside `output` and renamed into place: the file appears whole or
// not at all. False, with an English line in `problem`, when it cannot be
// written (or a chapter file can no longer be read as it is written).
// `coverFileGbk` names the cover inside the folder ("" for none); one that is
// not a regular file in the folder is left out, and `coverProblem` names it
// and says why.
bool WriteEpub(const std::filesystem::path &output, const std::filesystem::path &workFolder, const EpubBook &book,
               const std::string &coverFileGbk, const std::vector<ExportChapter> &chapters, std::string *problem,
               std::string *coverProblem = nullptr);
