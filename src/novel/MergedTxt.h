#pragma once

#include "novel/EpubDocuments.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A work as one plain text file: its title, then each chapter under its
// title, in one encoding and one line-ending style throughout, whatever the
// chapter files hold (the chapter files themselves are left as they are).
// Chapters are read one at a time and written straight out, beside the
// output, then renamed into place: the file appears whole or not at all.

struct TxtStyle {
    bool utf8 = true;  // false: GB18030, the chapter files' own code page
    bool crlf = false; // CR LF line ends instead of LF
};

// `text` (code page) with every line end (CR LF, LF, a lone CR) made the
// style's, without line ends at its end. NUL bytes are dropped.
std::string NormalizedLines(std::string_view text, bool crlf);

bool WriteMergedTxt(const std::filesystem::path &output, const std::filesystem::path &workFolder,
                    const std::string &titleGbk, const std::vector<ExportChapter> &chapters, TxtStyle style,
                    std::string *problem);
