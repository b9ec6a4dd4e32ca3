#include "DownloadHandler.h"

#include "novel/ChapterDownload.h"
#include "novel/DownloadSettings.h"
#include "novel/Folders.h"
#include "novel/WorkFolder.h"
#include "novel/gui/DownloadSettingsDialog.h"
#include "novel/gui/SearchBar.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkPage.h"
#include "novel/gui/WorkflowLock.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"

namespace {

QString FolderText(const std::filesystem::path &folder)
{
    const std::u8string utf8 = folder.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

} // namespace

DownloadHandler::DownloadHandler(WindowParts &parts, WorkflowSet &workflows) : m_parts(parts), m_workflows(workflows)
{
    m_parts.work.SetStopEnabled(false);
}

DownloadHandler::~DownloadHandler() = default;

bool DownloadHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

std::filesystem::path DownloadHandler::PrepareWorkFolder() const
{
    // The folder of the work on the page, whatever source is active now;
    // before any work was chosen, the labels say it. A work's folder is its
    // own: another work of the same name has "NAME (2)".
    const LoadedWork &loaded = m_workflows.loadedWork();
    const bool anyLoaded = !loaded.source.name.empty() || !loaded.name.empty();
    if (!anyLoaded) {
        return ChapterDownload::PrepareFolders(m_parts.programFolder, ToGbk(m_parts.searchBar.SourceName()),
                                               ToGbk(m_parts.work.WorkName()));
    }
    // Made, not yet claimed: the download claims it when it writes the
    // manifest, so a folder opened and left empty holds nothing but itself.
    const std::filesystem::path folder =
        FindWorkFolder(m_parts.programFolder, loaded.source.name, loaded.name, loaded.address);
    EnsureFolder(folder);
    return folder;
}

void DownloadHandler::OnDownloadClicked()
{
    if (Running())
        return;
    // The folder first, as before any download: also when nothing is ticked.
    m_folder = PrepareWorkFolder();
    WorkPage &page = m_parts.work;
    const std::vector<int> chosen = page.TickedChapters();
    page.ShowDownloadStatus(FromGbk(SelectedStatusText(static_cast<int>(chosen.size()))));
    if (chosen.empty())
        return;
    for (int number : chosen)
        page.ClearMark(number);

    m_lock = std::make_unique<WorkflowLock>(m_parts.window, page.downloadStarters());
    page.SetStopEnabled(true);
    m_done = false;
    m_summary = std::make_shared<DownloadSummary>();
    m_progress = {};
    m_slowed = {};
    const DownloadSettings settings = DownloadSettings::Load(m_parts.programFolder);
    m_parts.showStatus(QStringLiteral("正在下载 %1 章…").arg(chosen.size()));
    m_task = StartGuiTask(m_workflows.tasks(), &m_parts.window,
                          [this, settings, chosen, work = m_workflows.loadedWork(), folder = m_parts.programFolder,
                           summary = m_summary](BackgroundTask &task, const GuiPost &post) {
                              DownloadEngine::Callbacks callbacks;
                              callbacks.progress = [this, post](const DownloadProgress &progress) {
                                  post([this, progress] { ShowProgress(progress); });
                              };
                              callbacks.chapterDone = [this, post](const ChapterResult &result) {
                                  post([this, result] { m_parts.work.MarkChapter(result); });
                              };
                              callbacks.slowed = [this, post](const HostPace &pace) {
                                  post([this, pace] { ShowSlowed(pace); });
                              };
                              *summary = DownloadEngine(settings).Run(folder, work, chosen, callbacks,
                                                                      task.cancelFlag());
                              post([this, summary] { Finish(*summary); });
                          });
    m_workflows.RefreshBusy();
}

void DownloadHandler::ShowProgress(const DownloadProgress &progress)
{
    m_progress = progress;
    m_parts.work.ShowDownloadStatus(FromGbk(ProgressStatusText(progress, m_slowed)));
}

void DownloadHandler::ShowSlowed(const HostPace &pace)
{
    m_slowed = pace;
    ShowProgress(m_progress);
}

void DownloadHandler::Finish(const DownloadSummary &summary)
{
    // Every chapter that ended, also those whose own report a stop cut off.
    for (const ChapterResult &result : summary.chapters)
        m_parts.work.MarkChapter(result);
    m_done = true;
    m_lock.reset();
    m_parts.work.SetStopEnabled(false);
    m_folder = summary.folder;
    if (summary.counts.saved > 0 && m_savedHook)
        m_savedHook(summary.folder);
    m_parts.work.ShowDownloadStatus(FromGbk(SummaryStatusText(summary)));
    m_parts.showStatus(FromGbk(SummaryStatusText(summary)));
    if (!summary.refusalZh.empty()) {
        m_parts.work.ShowDownloadStatus(FromGbk(summary.refusalZh));
        m_parts.showStatus(QStringLiteral("没有下载：") + FromGbk(summary.refusalZh));
        MessageBox::Show(&m_parts.window, QStringLiteral("没有下载：") + FromGbk(summary.refusalZh));
    }
    m_parts.work.ShowDownloadFolder(QStringLiteral("文件保存在：%1").arg(FolderText(m_folder)));
    m_workflows.RefreshBusy();
}

void DownloadHandler::OnStopClicked()
{
    if (!Running())
        return;
    // The engine drops what is in flight at once and records what ended;
    // waiting for it keeps the label and the rows true to the files.
    m_task->Cancel();
    m_task->Wait();
    Finish(*m_summary);
}

void DownloadHandler::Cancel()
{
    if (m_task == nullptr)
        return;
    m_task->Cancel();
    m_task->Wait();
    m_done = true;
    m_lock.reset();
}

void DownloadHandler::OnSelectAllClicked()
{
    m_parts.work.ApplySelectAll();
}

void DownloadHandler::OnSettingsClicked()
{
    DownloadSettingsDialog::Run(&m_parts.window, m_parts.programFolder);
}

void DownloadHandler::OnOpenFolderClicked()
{
    const std::filesystem::path folder = PrepareWorkFolder();
    const std::u8string utf8 = folder.u8string();
    if (!m_parts.hooks.OpenFolder(std::string(utf8.begin(), utf8.end()))) {
        // No file browser to start: at least say where the files are, in a
        // text that can be selected and copied.
        MessageBox::Show(&m_parts.window, QStringLiteral("无法启动文件管理器。作品文件夹在：\n%1").arg(FolderText(folder)),
                         QStringLiteral("打开文件夹"), MessageBox::Icon::Information);
    }
}
