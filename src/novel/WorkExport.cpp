#include "WorkExport.h"

#include "novel/EpubWriter.h"
#include "novel/Folders.h"
#include "text/CodePage.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The manifest names a file inside the work folder; a name that climbs out
// of it (a damaged or hand-edited manifest) is not followed.
bool IsPlainFileName(const fs::path &name)
{
    return !name.empty() && name == name.filename() && name != "." && name != "..";
}

std::optional<std::string> ReadChapterFile(const fs::path &workFolder, const fs::path &name, LeftOutChapter &out)
{
    FolderFile file = ReadFileInFolder(workFolder, name, kMaxChapterFileBytes);
    switch (file.status) {
    case FolderFileStatus::Ok:
        break;
    case FolderFileStatus::Missing:
        out.reason = LeftOutReason::FileMissing;
        return std::nullopt;
    case FolderFileStatus::Refused:
        out.reason = LeftOutReason::Refused;
        out.detail = Utf8ToGbk(file.reason);
        return std::nullopt;
    case FolderFileStatus::TooLarge:
    case FolderFileStatus::Unreadable:
        out.reason = LeftOutReason::Unreadable;
        out.detail = Utf8ToGbk(file.reason);
        return std::nullopt;
    }
    if (file.bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
        out.reason = LeftOutReason::EmptyFile;
        return std::nullopt;
    }
    return std::move(file.bytes);
}

// The chapters worth exporting, in table-of-contents order; the rest go to
// the report.
std::vector<ExportChapter> GatherChapters(const fs::path &workFolder, const WorkManifest &manifest,
                                          std::vector<LeftOutChapter> &leftOut)
{
    std::vector<ExportChapter> chapters;
    for (const ManifestChapter &chapter : manifest.chapters) {
        LeftOutChapter out{chapter.number, chapter.title, LeftOutReason::FileMissing, {}};
        if (chapter.outcome == ChapterOutcome::Failed) {
            out.reason = LeftOutReason::Failed;
            out.detail = chapter.reason;
            leftOut.push_back(out);
            continue;
        }
        if (chapter.outcome == ChapterOutcome::NotDownloaded) {
            out.reason = LeftOutReason::NotDownloaded;
            leftOut.push_back(out);
            continue;
        }
        const std::string utf8 = GbkToUtf8(chapter.fileName);
        const fs::path name(std::u8string(utf8.begin(), utf8.end()));
        if (!IsPlainFileName(name)) {
            out.reason = chapter.fileName.empty() ? LeftOutReason::FileMissing : LeftOutReason::Refused;
            if (!chapter.fileName.empty())
                out.detail = Utf8ToGbk("its name leaves the work folder");
            leftOut.push_back(out);
            continue;
        }
        std::optional<std::string> text = ReadChapterFile(workFolder, name, out);
        if (!text) {
            leftOut.push_back(out);
            continue;
        }
        chapters.push_back({chapter.number, chapter.title, std::move(*text)});
    }
    return chapters;
}

// "：WHY" after a reason, in the code page; "" without a detail.
std::string Detail(const LeftOutChapter &chapter, const char *separatorUtf8)
{
    return chapter.detail.empty() ? std::string() : Utf8ToGbk(separatorUtf8) + chapter.detail;
}

std::string HeadingOf(const ExportChapter &chapter)
{
    return chapter.title.empty() ? std::to_string(chapter.number) : chapter.title;
}

// Work name, then each chapter: its title as a heading line, a blank line,
// the text. Line breaks as the chapter files have them.
std::string TxtText(const WorkManifest &manifest, const std::vector<ExportChapter> &chapters)
{
    std::string text = manifest.workName + "\n\n";
    for (const ExportChapter &chapter : chapters) {
        text += HeadingOf(chapter) + "\n\n" + chapter.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        text += "\n\n\n";
    }
    return text;
}

} // namespace

fs::path DefaultExportPath(const fs::path &workFolder, ExportFormat format)
{
    fs::path folder = workFolder;
    if (!folder.has_filename())
        folder = folder.parent_path();
    return folder.parent_path() / (folder.filename().string() + (format == ExportFormat::Epub ? ".epub" : ".txt"));
}

WorkExport ExportWork(const fs::path &workFolder, const WorkManifest &manifest, const ExportOptions &options,
                      const fs::path &output)
{
    WorkExport report;
    report.file = output;
    const std::vector<ExportChapter> chapters = GatherChapters(workFolder, manifest, report.leftOut);
    if (chapters.empty()) {
        report.problem = "no downloaded chapter to export";
        return report;
    }
    bool written = false;
    if (options.format == ExportFormat::Txt) {
        const std::string text = TxtText(manifest, chapters);
        written = WriteFileReplacing(output, options.encoding == ExportEncoding::Utf8 ? GbkToUtf8(text) : text);
    } else {
        written = WriteEpub(output, workFolder, manifest, chapters, &report.problem, &report.coverProblem);
    }
    if (!written) {
        if (report.problem.empty())
            report.problem = "cannot write " + output.string();
        return report;
    }
    report.exported = static_cast<int>(chapters.size());
    return report;
}

bool WorkExport::complete() const
{
    return ok() && coverProblem.empty() &&
           std::none_of(leftOut.begin(), leftOut.end(), [](const LeftOutChapter &c) { return c.wasSaved(); });
}

std::string LeftOutTextZh(const LeftOutChapter &chapter)
{
    switch (chapter.reason) {
    case LeftOutReason::Failed: return Utf8ToGbk("失败：") + chapter.detail;
    case LeftOutReason::NotDownloaded: return Utf8ToGbk("未下载");
    case LeftOutReason::FileMissing: return Utf8ToGbk("文件缺失");
    case LeftOutReason::EmptyFile: return Utf8ToGbk("文件为空");
    case LeftOutReason::Unreadable: return Utf8ToGbk("文件无法读取") + Detail(chapter, "：");
    case LeftOutReason::Refused: return Utf8ToGbk("文件被拒绝") + Detail(chapter, "：");
    }
    return {};
}

std::string LeftOutTextEn(const LeftOutChapter &chapter)
{
    switch (chapter.reason) {
    case LeftOutReason::Failed: return chapter.detail.empty() ? "failed" : "failed: " + GbkToUtf8(chapter.detail);
    case LeftOutReason::NotDownloaded: return "not downloaded";
    case LeftOutReason::FileMissing: return "file missing";
    case LeftOutReason::EmptyFile: return "file empty";
    case LeftOutReason::Unreadable: return "file unreadable" + GbkToUtf8(Detail(chapter, ": "));
    case LeftOutReason::Refused: return "file refused" + GbkToUtf8(Detail(chapter, ": "));
    }
    return {};
}
