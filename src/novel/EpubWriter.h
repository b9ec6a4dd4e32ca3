#pragma once

#include "novel/WorkManifest.h"

#include <filesystem>
#include <string>
#include <vector>

// One chapter on its way into an export: texts in the code page.
struct ExportChapter {
    int number = 0;
    std::string title;
    std::string text;
};

// Writes an EPUB 3 of the work with libzip: "mimetype" first and stored,
// the package document, a navigation document in chapter order, a cover
// page when the manifest names a JPEG, PNG or GIF cover in the folder, and
// one XHTML document per chapter with its title as heading. Written beside
// `output` and renamed into place. False, with an English line in
// `problem`, when it cannot be written. A cover file that is not a regular
// file in the folder is left out, and `coverProblem` names it and says why.
bool WriteEpub(const std::filesystem::path &output, const std::filesystem::path &workFolder,
               const WorkManifest &manifest, const std::vector<ExportChapter> &chapters, std::string *problem,
               std::string *coverProblem = nullptr);
