/*
 * Turns a work folder's manifest into one or more TXT or EPUB files. ExportWork first has
 * GatherVolumes walk the manifest's chapters in order, keep the ones asked for, cut them into
 * volumes and check each chapter's file with CheckChapterFile. Chapters that cannot go in become
 * LeftOutChapter entries in the report, while the start of each good file feeds a LanguageSample.
 * For an EPUB it then gets a lasting book identifier from KeepBookId, which may write the manifest
 * under the folder's lock. Each volume that has chapters is written with WriteMergedTxt or
 * WriteEpub, and the first failure stops the export.
 */
#include "WorkExport.h"

#include "novel/BookMetadata.h"
#include "novel/EpubWriter.h"
#include "novel/Folders.h"
#include "novel/MergedTxt.h"
#include "text/CodePage.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The manifest names a file inside the work folder; a name that climbs out
// of it (a damaged or hand-edited manifest) is not followed.
bool IsPlainFileName(const fs::path &name)
{
    // A name with a folder part, such as "sub/a.txt" or "../a.txt", differs from its filename(),
    // so only a single bare component passes; "." and ".." are bare yet name a folder, hence the
    // extra tests.
    return !name.empty() && name == name.filename() && name != "." && name != "..";
}

// Reads a chapter's file to tell whether it can go into the export; the text
// itself is read again as the file is written. `sample` gets the start of the
// text, for the book's language.
bool CheckChapterFile(const fs::path &workFolder, const fs::path &name, LeftOutChapter &out, std::string *sample)
{
    // The read is capped at kMaxChapterFileBytes; past it the status is TooLarge, which is
    // reported the same way as an unreadable file.
    FolderFile file = ReadFileInFolder(workFolder, name, kMaxChapterFileBytes);
    switch (file.status) {
    case FolderFileStatus::Ok:
        break;
    case FolderFileStatus::Missing:
        out.reason = LeftOutReason::FileMissing;
        return false;
    case FolderFileStatus::Refused:
        out.reason = LeftOutReason::Refused;
        // file.reason is converted from UTF-8 so that detail stays in the code page, which is what
        // LeftOutChapter::detail holds and what LeftOutTextEn converts back.
        out.detail = Utf8ToGbk(file.reason);
        return false;
    case FolderFileStatus::TooLarge:
    case FolderFileStatus::Unreadable:
        out.reason = LeftOutReason::Unreadable;
        out.detail = Utf8ToGbk(file.reason);
        return false;
    }
    // A file of only spaces, tabs and line ends counts as empty, so a blank chapter is left out
    // instead of being exported.
    if (file.bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
        out.reason = LeftOutReason::EmptyFile;
        return false;
    }
    if (sample != nullptr)
        *sample = file.bytes.substr(0, 2048);
    return true;
}

// The language of a book, from the start of its first chapters: enough text
// to tell the script, without converting the whole of a long work.
class LanguageSample {
public:
    // The buffer is handed out only until kEnough bytes (256 KiB) have been taken; after that
    // CheckChapterFile gets nullptr and copies nothing. With samples of at most 2048 bytes, this
    // takes at least 128 chapters.
    std::string *want() { return m_sampled < kEnough ? &m_text : nullptr; }
    // Must follow each successful check: it counts the sample, adds its UTF-8 form to the tally
    // and clears the buffer for the next chapter. When want() gave nullptr the buffer is empty and
    // m_sampled grows by zero.
    void Take()
    {
        m_sampled += m_text.size();
        m_tally.Add(GbkToUtf8(m_text));
        m_text.clear();
    }
    std::string Language() const { return m_tally.Language(); }

private:
    static constexpr size_t kEnough = 256 * 1024;
    ScriptTally m_tally;
    std::string m_text;
    size_t m_sampled = 0;
};

// The chapters asked for, in table-of-contents order, in volumes of `split`
// (one volume when 0). Each volume holds the chapters worth exporting; the
// rest go to the report.
std::vector<std::vector<ExportChapter>> GatherVolumes(const fs::path &workFolder, const WorkManifest &manifest,
                                                      const ExportOptions &options,
                                                      std::vector<LeftOutChapter> &leftOut, LanguageSample &language)
{
    // Starts with one volume, so with split 0 every chapter lands in volumes[0].
    std::vector<std::vector<ExportChapter>> volumes(1);
    size_t asked = 0;
    for (const ManifestChapter &chapter : manifest.chapters) {
        if (!options.chapters.empty() && !options.chapters.count(chapter.number))
            continue;
        // A new volume opens before each asked-for chapter whose position, counted from zero, is a
        // multiple of split. For example, with split 3, positions 0 to 2 go to volume 1 and
        // position 3 opens volume 2. Chapters that are left out still count, so a volume may end
        // up short or empty.
        if (options.split > 0 && asked > 0 && asked % static_cast<size_t>(options.split) == 0)
            volumes.emplace_back();
        ++asked;
        // FileMissing is only the starting reason; each branch below that leaves the chapter out
        // sets the reason it needs.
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
        // The manifest's file name is in the code page; it is turned into UTF-8 and built as a
        // u8string so the path names the file as it is on disk.
        const std::string utf8 = GbkToUtf8(chapter.fileName);
        const fs::path name(std::u8string(utf8.begin(), utf8.end()));
        if (!IsPlainFileName(name)) {
            // An empty name means the manifest names no file (FileMissing); a non-empty name that
            // is not a bare file name is Refused.
            out.reason = chapter.fileName.empty() ? LeftOutReason::FileMissing : LeftOutReason::Refused;
            if (!chapter.fileName.empty())
                out.detail = Utf8ToGbk("its name leaves the work folder");
            leftOut.push_back(out);
            continue;
        }
        // language.want() is asked before the check, so a sample is copied only while the tally
        // still wants more.
        if (!CheckChapterFile(workFolder, name, out, language.want())) {
            leftOut.push_back(out);
            continue;
        }
        language.Take();
        volumes.back().push_back({chapter.number, chapter.title, name});
    }
    return volumes;
}

// "：WHY" after a reason, in the code page; "" without a detail.
std::string Detail(const LeftOutChapter &chapter, const char *separatorUtf8)
{
    // The detail is already in the code page and only the separator is converted; for example,
    // separator "：" and detail "X" give "：X".
    return chapter.detail.empty() ? std::string() : Utf8ToGbk(separatorUtf8) + chapter.detail;
}

// The identifier the work's books carry: the manifest's, or a new one kept
// in the manifest on disk, under the folder's lock so that two exports at
// once agree on it. Never fails the export: when the manifest cannot take it,
// this export still gets one and `note` says it was not kept.
std::string KeepBookId(const fs::path &workFolder, const WorkManifest &manifest, std::string &note)
{
    // An identifier already in the manifest passed in is used without taking the lock or touching
    // the disk.
    if (IsBookId(manifest.bookId))
        return manifest.bookId;
    std::string id;
    std::string error;
    // The change runs under the folder's lock on the manifest as re-read from disk. An identifier
    // another export has stored meanwhile is therefore found and reused, and returning false
    // writes nothing.
    const bool updated = UpdateWorkManifest(
        workFolder,
        [&id](std::optional<WorkManifest> &onDisk, const std::string &) {
            // No readable manifest on disk: nothing is written and id stays empty, so the fallback
            // below applies.
            if (!onDisk)
                return false;
            if (IsBookId(onDisk->bookId)) {
                id = onDisk->bookId;
                return false;
            }
            onDisk->bookId = id = NewBookId();
            return true;
        },
        &error);
    // UpdateWorkManifest also returns true when the change returns false, so an empty id is what
    // tells the case where nothing could be stored. An identifier found on disk leaves updated
    // true and id set, and no note is written.
    if (!updated || id.empty()) {
        note = "the book identifier could not be kept in the work's record" + (error.empty() ? "" : ": " + error) +
               "; the next export will be another book to a reader's library";
        // This identifier serves this export only; nothing keeps it.
        id = NewBookId();
    }
    return id;
}

// The work data serves both as the source of the author (through AuthorFromWorkData) and as the
// whole description.
EpubBook BookOf(const WorkManifest &manifest, const std::string &bookId, const std::string &language)
{
    EpubBook book;
    book.id = bookId;
    book.title = manifest.workName;
    book.author = AuthorFromWorkData(manifest.workData);
    book.language = language;
    book.publisher = manifest.sourceName;
    book.description = manifest.workData;
    book.source = manifest.workAddress;
    return book;
}

// The work name is already in the code page and only the suffix is converted; for example, name
// "N" and volume 2 give "N 卷 2".
std::string VolumeTitle(const std::string &workNameGbk, int volume)
{
    return workNameGbk + Utf8ToGbk(" 卷 " + std::to_string(volume));
}

} // namespace

fs::path DefaultExportPath(const fs::path &workFolder, ExportFormat format)
{
    // A trailing separator, as in "a/b/", leaves an empty filename. Stepping up to "a/b" first
    // makes the export "a/b.txt" beside the folder, not a file inside it.
    fs::path folder = workFolder;
    if (!folder.has_filename())
        folder = folder.parent_path();
    return folder.parent_path() / (folder.filename().string() + (format == ExportFormat::Epub ? ".epub" : ".txt"));
}

fs::path VolumePath(const fs::path &output, int volume)
{
    // Works on u8string so that non-ASCII stems survive; for example, "out/Book.epub" with volume
    // 3 gives "out/Book 卷 3.epub".
    const std::u8string stem = output.stem().u8string();
    const std::u8string extension = output.extension().u8string();
    const std::string name = std::string(stem.begin(), stem.end()) + " 卷 " + std::to_string(volume) +
                             std::string(extension.begin(), extension.end());
    return output.parent_path() / fs::path(std::u8string(name.begin(), name.end()));
}

WorkExport ExportWork(const fs::path &workFolder, const WorkManifest &manifest, const ExportOptions &options,
                      const fs::path &output)
{
    WorkExport report;
    report.file = output;
    LanguageSample language;
    const std::vector<std::vector<ExportChapter>> volumes =
        GatherVolumes(workFolder, manifest, options, report.leftOut, language);
    size_t exportable = 0;
    for (const auto &volume : volumes)
        exportable += volume.size();
    // With nothing exportable, no file is written and no book identifier is made or stored.
    if (exportable == 0) {
        report.problem = "no downloaded chapter to export";
        return report;
    }
    const bool split = options.split > 0;
    // Only an EPUB carries an identifier, so a TXT export never touches the manifest.
    const std::string bookId =
        options.format == ExportFormat::Epub ? KeepBookId(workFolder, manifest, report.note) : std::string();
    for (size_t v = 0; v < volumes.size(); ++v) {
        const std::vector<ExportChapter> &chapters = volumes[v];
        // The skipped volume's number stays in use, so numbers follow table-of-contents position
        // and files can run "卷 1", "卷 3".
        if (chapters.empty())
            continue; // nothing of this volume was saved: its chapters are in the report
        const int number = static_cast<int>(v) + 1;
        const fs::path file = split ? VolumePath(output, number) : output;
        bool written = false;
        if (options.format == ExportFormat::Txt) {
            const std::string title = split ? VolumeTitle(manifest.workName, number) : manifest.workName;
            written = WriteMergedTxt(file, workFolder, title, chapters,
                                     {options.encoding == ExportEncoding::Utf8, options.crlf}, &report.problem);
        } else {
            // Each volume's identifier comes from VolumeBookId and the work's identifier. The
            // language comes from the sample taken over all volumes, which GatherVolumes finished
            // before any file is written.
            EpubBook book = BookOf(manifest, split ? VolumeBookId(bookId, number) : bookId, language.Language());
            if (split) {
                book.series = manifest.workName;
                book.volume = number;
                book.title = VolumeTitle(manifest.workName, number);
            }
            written = WriteEpub(file, workFolder, book, manifest.coverFile, chapters, &report.problem,
                                &report.coverProblem);
        }
        // Files written for earlier volumes stay listed in report.files; the first failure ends
        // the export with problem set, from the writer or from here.
        if (!written) {
            if (report.problem.empty())
                report.problem = "cannot write " + file.string();
            return report;
        }
        // report.file starts as output and is replaced by the first file actually written; when
        // split, that is the first volume that has chapters.
        if (report.files.empty())
            report.file = file;
        report.files.push_back(file);
        report.exported += static_cast<int>(chapters.size());
    }
    return report;
}

bool WorkExport::complete() const
{
    // Chapters that failed or were never downloaded do not spoil completeness; only those the
    // manifest counts as saved do, that is, missing, empty, unreadable or refused files.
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
    // Reached only for a value outside the listed reasons.
    return {};
}

std::string LeftOutTextEn(const LeftOutChapter &chapter)
{
    switch (chapter.reason) {
    // detail is in the code page, so it is converted back to UTF-8 for the English line.
    case LeftOutReason::Failed: return chapter.detail.empty() ? "failed" : "failed: " + GbkToUtf8(chapter.detail);
    case LeftOutReason::NotDownloaded: return "not downloaded";
    case LeftOutReason::FileMissing: return "file missing";
    case LeftOutReason::EmptyFile: return "file empty";
    case LeftOutReason::Unreadable: return "file unreadable" + GbkToUtf8(Detail(chapter, ": "));
    case LeftOutReason::Refused: return "file refused" + GbkToUtf8(Detail(chapter, ": "));
    }
    return {};
}
