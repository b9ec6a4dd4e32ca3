/*
 * Turns chapter choices into status texts in the code page and runs a download loop over a list of
 * marked chapters. Run fetches each chapter's page through the shared NovelFetcher, picks its text
 * with the stored expression and writes one file per chapter under the work folder from
 * PrepareFolders. Callers supply optional progress and stop callbacks.
 */
#include "ChapterDownload.h"

#include "novel/Folders.h"
#include "novel/NovelFetcher.h"
#include "novel/WorkDetails.h"
#include "text/CodePage.h"

std::string SelectedStatusText(int selected)
{
    // Converted to the code page once and reused by every call.
    static const std::string chosen = Utf8ToGbk("你选中了");
    return chosen + std::to_string(selected);
}

std::string ProgressCountText(int selected, int done)
{
    static const std::string left = Utf8ToGbk("  当前还剩下");
    static const std::string finished = Utf8ToGbk("  已经完成下载");
    // Remaining is selected minus done: selected 10 and done 3 reads "你选中了10  当前还剩下7  已经完成下载3".
    return SelectedStatusText(selected) + left + std::to_string(selected - done) + finished + std::to_string(done);
}

ChapterDownload::ChapterDownload(NovelFetcher &fetcher, std::string chapterContentExpression)
    : m_fetcher(fetcher), m_expression(std::move(chapterContentExpression))
{
}

std::filesystem::path ChapterDownload::PrepareFolders(const std::filesystem::path &programFolder,
                                                      std::string_view sourceNameGbk, std::string_view workNameGbk)
{
    const std::filesystem::path sourceFolder = SourceFolderPath(programFolder, sourceNameGbk);
    if (!FolderExists(sourceFolder))
        EnsureFolder(sourceFolder);
    const std::filesystem::path workFolder = WorkFolderPath(programFolder, sourceNameGbk, workNameGbk);
    EnsureFolder(workFolder);
    return workFolder;
}

DownloadReport ChapterDownload::Run(const std::filesystem::path &workFolder, const std::vector<MarkedChapter> &chapters,
                                    const Progress &progress, const StopRequested &stopRequested)
{
    // An empty stopRequested means never stop; testing it first keeps an empty std::function from
    // being called, which would throw.
    auto stop = [&stopRequested] { return stopRequested && stopRequested(); };
    DownloadReport report;
    report.selected = static_cast<int>(chapters.size());
    for (const MarkedChapter &chapter : chapters) {
        if (stop()) {
            report.stopped = true;
            break;
        }
        const std::string page = m_fetcher.FetchChapterPage(chapter.address);
        if (stop()) {
            report.stopped = true;
            break;
        }
        // A page that did not come, or whose body the expression does not
        // find, gives no text: it never becomes an empty file in place of a
        // chapter, nor replaces one saved before.
        const std::string text = PickChapterText(page, m_expression);
        // Only a non-empty text whose write succeeded counts as written.
        if (!text.empty() && WriteFileReplacing(ChapterFilePath(workFolder, chapter.title), text))
            ++report.written;
        // Done counts every chapter handled, with or without a file, so progress still reaches
        // selected when pages fail.
        ++report.done;
        if (progress)
            progress(report.selected, report.done);
    }
    return report;
}
