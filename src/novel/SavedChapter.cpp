/*
 * Reads a saved chapter back from a work folder, and only when the folder's manifest names the
 * asked work. The first manifest entry with this chapter address, a file name and an outcome other
 * than NotDownloaded whose file reads Ok and non-empty gives the text; anything else gives
 * nullopt.
 */
#include "SavedChapter.h"

#include "novel/Folders.h"
#include "novel/WorkManifest.h"
#include "text/CodePage.h"

std::optional<std::string> ReadSavedChapter(const std::filesystem::path &workFolder, std::string_view workAddressGbk,
                                            std::string_view chapterAddressGbk)
{
    if (workFolder.empty() || chapterAddressGbk.empty())
        return std::nullopt;
    const std::optional<WorkManifest> manifest = LoadWorkManifest(workFolder);
    if (!manifest || manifest->workAddress != workAddressGbk)
        return std::nullopt;
    for (const ManifestChapter &chapter : manifest->chapters) {
        if (chapter.address != chapterAddressGbk || chapter.fileName.empty() ||
            chapter.outcome == ChapterOutcome::NotDownloaded)
            continue;
        // The manifest keeps the file name in the code page. It is turned into UTF-8 and given to
        // the path as a u8string, so the path is read as UTF-8.
        const std::string name = GbkToUtf8(chapter.fileName);
        FolderFile file =
            ReadFileInFolder(workFolder, std::filesystem::path(std::u8string(name.begin(), name.end())), kMaxChapterFileBytes);
        if (file.status == FolderFileStatus::Ok && !file.bytes.empty())
            return std::move(file.bytes);
    }
    return std::nullopt;
}
