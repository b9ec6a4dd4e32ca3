#pragma once

#include "novel/WorkManifest.h"

#include <filesystem>
#include <string>
#include <vector>

// A downloaded work as one file to read elsewhere: a TXT (chapter titles as
// headings, table-of-contents order) or an EPUB 3 (title, the source as
// publisher, the work data as description, the cover when it was fetched,
// one XHTML document per chapter, a navigation document). The work folder's
// manifest gives the order, titles and data; the chapter files give the
// text. A chapter that failed, was never downloaded, or whose file is gone
// or empty is left out and listed in the report, never exported empty.
//
//   const WorkExport report = ExportWork(folder, manifest, {ExportFormat::Epub}, output);
//
// The file appears whole or not at all.

enum class ExportFormat { Txt, Epub };
enum class ExportEncoding { Gb18030, Utf8 }; // TXT only; an EPUB is always UTF-8

struct ExportOptions {
    ExportFormat format = ExportFormat::Txt;
    ExportEncoding encoding = ExportEncoding::Gb18030;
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
    std::filesystem::path file;
    int exported = 0;    // chapters in the file
    std::vector<LeftOutChapter> leftOut;
    // Why the cover the manifest names was not put in (English: "cover.png:
    // a symbolic link"); empty when there was none to read or it went in.
    std::string coverProblem;

    bool ok() const { return problem.empty(); }
    // Written, and everything saved is in it: no saved chapter left out, no
    // cover refused.
    bool complete() const;
};

// Where an export goes by default: beside the work folder, named after it,
// ".txt" or ".epub" (so it never mixes with the chapter files).
std::filesystem::path DefaultExportPath(const std::filesystem::path &workFolder, ExportFormat format);

WorkExport ExportWork(const std::filesystem::path &workFolder, const WorkManifest &manifest,
                      const ExportOptions &options, const std::filesystem::path &output);

// "失败：REASON", "未下载", "文件缺失", "文件为空", "文件无法读取：WHY",
// "文件被拒绝：WHY" (code page), and "failed: REASON", "not downloaded",
// "file missing", "file empty", "file unreadable: WHY", "file refused: WHY"
// (UTF-8).
std::string LeftOutTextZh(const LeftOutChapter &chapter);
std::string LeftOutTextEn(const LeftOutChapter &chapter);
