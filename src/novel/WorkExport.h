#pragma once

#include "novel/WorkManifest.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// A downloaded work as one file to read elsewhere: a TXT (chapter titles as
// headings, table-of-contents order) or an EPUB 3 (title, author when the
// work data names one, the source as publisher, the work data as
// description, the language of its text, the cover when it was fetched, one
// XHTML document per chapter, two tables of contents). The work folder's
// manifest gives the order, titles and data; the chapter files give the
// text, read one at a time as the file is written. A chapter that failed,
// was never downloaded, or whose file is gone or empty is left out and
// listed in the report, never exported empty.
//
//   const WorkExport report = ExportWork(folder, manifest, {ExportFormat::Epub}, output);
//
// Each file appears whole or not at all. Every EPUB of a work carries the
// identifier its manifest keeps (made and written there at the first
// export), so a reader's library sees a new export as the same book.

enum class ExportFormat { Txt, Epub };
// TXT only; an EPUB is always UTF-8. GB18030 is the code page the chapter
// files are in.
enum class ExportEncoding { Gb18030, Utf8 };

struct ExportOptions {
    // {format, encoding} names the file; the rest is asked for by name.
    ExportOptions(ExportFormat format = ExportFormat::Txt, ExportEncoding encoding = ExportEncoding::Utf8)
        : format(format), encoding(encoding)
    {
    }

    ExportFormat format = ExportFormat::Txt;
    ExportEncoding encoding = ExportEncoding::Utf8;
    bool crlf = false; // TXT: CR LF line ends instead of LF, throughout
    // Volumes of this many chapters (counted in table-of-contents order over
    // the chapters asked for), each its own file "NAME 卷 N"; 0 for one file.
    int split = 0;
    // The chapter numbers to export; every chapter when empty.
    std::set<int> chapters;
};

enum class LeftOutReason {
    Failed,        // its download failed (the manifest keeps why)
    NotDownloaded, // never tried
    FileMissing,   // the manifest names a file that is not there (or none)
    EmptyFile,     // the file holds no text
    Unreadable,    // the file cannot be read or is too large (see `detail`)
    Refused,       // not a regular file inside the folder: a link, a folder, a pipe ... (see `detail`)
};

struct LeftOutChapter {
    int number = 0;
    std::string title;  // code page
    LeftOutReason reason = LeftOutReason::Failed;
    std::string detail; // the manifest's failure reason, or why the file was not read (code page); may be empty

    // The manifest says it was saved, yet it is not in the export.
    bool wasSaved() const { return reason != LeftOutReason::Failed && reason != LeftOutReason::NotDownloaded; }
};

struct WorkExport {
    std::string problem; // one English line (UTF-8); empty when the file was written
    std::filesystem::path file;               // the file written (the first volume's when split)
    std::vector<std::filesystem::path> files; // every file written, one per volume when split
    int exported = 0;    // chapters in the file(s)
    std::vector<LeftOutChapter> leftOut;
    // Why the cover the manifest names was not put in (English: "cover.png:
    // a symbolic link"); empty when there was none to read or it went in.
    std::string coverProblem;
    // Something the export could not do that leaves the file as good as ever
    // (English): the book identifier could not be kept in the manifest.
    std::string note;

    bool ok() const { return problem.empty(); }
    // Written, and everything saved is in it: no saved chapter left out, no
    // cover refused.
    bool complete() const;
};

// Where an export goes by default: beside the work folder, named after it,
// ".txt" or ".epub" (so it never mixes with the chapter files).
std::filesystem::path DefaultExportPath(const std::filesystem::path &workFolder, ExportFormat format);

// Volume `volume` of a split export to `output`: "DIR/NAME 卷 N.EXT".
std::filesystem::path VolumePath(const std::filesystem::path &output, int volume);

WorkExport ExportWork(const std::filesystem::path &workFolder, const WorkManifest &manifest,
                      const ExportOptions &options, const std::filesystem::path &output);

// "失败：REASON", "未下载", "文件缺失", "文件为空", "文件无法读取：WHY",
// "文件被拒绝：WHY" (code page), and "failed: REASON", "not downloaded",
// "file missing", "file empty", "file unreadable: WHY", "file refused: WHY"
// (UTF-8).
std::string LeftOutTextZh(const LeftOutChapter &chapter);
std::string LeftOutTextEn(const LeftOutChapter &chapter);
