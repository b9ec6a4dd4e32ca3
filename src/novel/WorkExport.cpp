#include "WorkExport.h"

#include "novel/EpubWriter.h"
#include "novel/Folders.h"
#include "text/CodePage.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

// A chapter far larger than any real one is a damaged or foreign file.
constexpr std::uintmax_t kMaxChapterBytes = 32u << 20;

// The manifest names a file inside the work folder; a name that climbs out
// of it (a damaged or hand-edited manifest) is not followed.
bool IsPlainFileName(const fs::path &name)
{
    return !name.empty() && name == name.filename() && name != "." && name != "..";
}

std::optional<std::string> ReadChapterFile(const fs::path &file, LeftOutReason &reason)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        reason = LeftOutReason::FileMissing;
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxChapterBytes) {
        reason = LeftOutReason::Unreadable;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        reason = LeftOutReason::Unreadable;
        return std::nullopt;
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        reason = LeftOutReason::EmptyFile;
        return std::nullopt;
    }
    return text;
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
        const fs::path name(GbkToUtf8(chapter.fileName));
        if (!IsPlainFileName(name)) {
            out.reason = chapter.fileName.empty() ? LeftOutReason::FileMissing : LeftOutReason::Unreadable;
            leftOut.push_back(out);
            continue;
        }
        std::optional<std::string> text = ReadChapterFile(workFolder / name, out.reason);
        if (!text) {
            leftOut.push_back(out);
            continue;
        }
        chapters.push_back({chapter.number, chapter.title, std::move(*text)});
    }
    return chapters;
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
        written = WriteEpub(output, workFolder, manifest, chapters, &report.problem);
    }
    if (!written) {
        if (report.problem.empty())
            report.problem = "cannot write " + output.string();
        return report;
    }
    report.exported = static_cast<int>(chapters.size());
    return report;
}

std::string LeftOutTextZh(const LeftOutChapter &chapter)
{
    switch (chapter.reason) {
    case LeftOutReason::Failed: return Utf8ToGbk("失败：") + chapter.detail;
    case LeftOutReason::NotDownloaded: return Utf8ToGbk("未下载");
    case LeftOutReason::FileMissing: return Utf8ToGbk("文件缺失");
    case LeftOutReason::EmptyFile: return Utf8ToGbk("文件为空");
    case LeftOutReason::Unreadable: return Utf8ToGbk("文件无法读取");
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
    case LeftOutReason::Unreadable: return "file unreadable";
    }
    return {};
}
