#include "EpubWriter.h"

#include "novel/Folders.h"
#include "novel/ZipStream.h"
#include "text/CodePage.h"

#include <ctime>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxCoverBytes = 16u << 20;

constexpr const char *kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "</rootfiles>\n</container>\n";

fs::path NameInFolder(const std::string &gbk)
{
    const std::string utf8 = GbkToUtf8(gbk);
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

struct Cover {
    EpubCover kind;
    std::string bytes;
};

// The cover the download saved, when it is a picture every reader knows. A
// cover file that is no regular file in the folder (a link to elsewhere) or
// cannot be read is left out, and `problem` says why; a missing one or one
// that is no picture is left out quietly, as an export without cover.
std::optional<Cover> ReadCover(const fs::path &workFolder, const std::string &coverFileGbk, std::string &problem)
{
    if (coverFileGbk.empty())
        return std::nullopt;
    FolderFile file = ReadFileInFolder(workFolder, NameInFolder(coverFileGbk), kMaxCoverBytes);
    if (file.status == FolderFileStatus::Missing)
        return std::nullopt;
    if (file.status != FolderFileStatus::Ok) {
        problem = GbkToUtf8(coverFileGbk) + ": " + file.reason;
        return std::nullopt;
    }
    Cover cover{DescribeCover(file.bytes), std::move(file.bytes)};
    if (cover.kind.mediaType == nullptr)
        return std::nullopt;
    return cover;
}

std::string UtcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// An entry made from a document built when the archive reaches it.
template <typename Build> ZipStream::Producer Document(Build build)
{
    return [build](std::string &out, std::string &) {
        out = build();
        return true;
    };
}

// The archive's bytes on the disk before it takes the output's name, so a
// power loss leaves the old book or the new one, never a torn file.
bool SyncFile(const fs::path &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

bool WriteEpub(const fs::path &output, const fs::path &workFolder, const EpubBook &book,
               const std::string &coverFileGbk, const std::vector<ExportChapter> &chapters, std::string *problem,
               std::string *coverProblem)
{
    const fs::path partial = output.string() + ".part";
    std::error_code ec;
    fs::remove(partial, ec);
    std::string refused;
    std::optional<Cover> cover = ReadCover(workFolder, coverFileGbk, refused);
    if (coverProblem != nullptr)
        *coverProblem = refused;
    const std::optional<EpubCover> kind = cover ? std::optional<EpubCover>(cover->kind) : std::nullopt;
    const std::string modified = UtcNow();

    ZipStream zip(partial);
    // Readers find out what the file is from this first, uncompressed entry.
    zip.AddBytes("mimetype", "application/epub+zip", ZipStream::Store);
    zip.AddBytes("META-INF/container.xml", kContainer);
    zip.Add("OEBPS/content.opf", Document([&] { return PackageDocument(book, chapters, kind ? &*kind : nullptr, modified); }));
    zip.Add("OEBPS/nav.xhtml", Document([&] { return NavDocument(book, chapters, kind.has_value()); }));
    zip.Add("OEBPS/toc.ncx", Document([&] { return NcxDocument(book, chapters); }));
    zip.AddBytes("OEBPS/style.css", Stylesheet());
    if (cover) {
        zip.Add(
            std::string("OEBPS/") + cover->kind.name,
            [&cover](std::string &out, std::string &) {
                out = std::move(cover->bytes);
                return true;
            },
            ZipStream::Store); // pictures are compressed already
        zip.Add("OEBPS/cover.xhtml", Document([&] { return CoverPage(book, *kind); }));
    }
    for (size_t i = 0; i < chapters.size(); ++i) {
        zip.Add("OEBPS/" + ChapterEntryName(i), [&, i](std::string &out, std::string &error) {
            const ExportChapter &chapter = chapters[i];
            const FolderFile file = ReadFileInFolder(workFolder, chapter.file, kMaxChapterFileBytes);
            if (file.status != FolderFileStatus::Ok) {
                const std::u8string name = chapter.file.u8string();
                error = "chapter " + std::to_string(chapter.number) + " (" + std::string(name.begin(), name.end()) +
                        ") could not be read while the book was written: " + file.reason;
                return false;
            }
            out = ChapterPage(book, chapter, file.bytes);
            return true;
        });
    }
    bool written = zip.Close() && SyncFile(partial);
    if (written) {
        fs::rename(partial, output, ec);
        written = !ec;
        if (written)
            SyncFolderToDisk(output.parent_path());
    }
    if (!written) {
        fs::remove(partial, ec);
        if (problem != nullptr) {
            // A chapter that failed says so; otherwise the place is the problem.
            const bool chapterFailed = zip.error().starts_with("chapter ");
            *problem = chapterFailed ? zip.error() : "cannot write " + output.string();
        }
    }
    return written;
}
