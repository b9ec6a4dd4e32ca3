#include "DownloadHandler.h"

#include "app/gui/MainWindow.h"
#include "novel/ChapterDownload.h"
#include "novel/DownloadSettings.h"
#include "novel/Folders.h"
#include "novel/WorkFolder.h"
#include "novel/gui/DownloadSettingsDialog.h"
#include "novel/gui/SavedChapterMark.h"
#include "novel/gui/WorkflowLock.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

namespace {

// The 1-based numbers of the ticked rows: row i shows chapter i + 1.
std::vector<int> TickedChapters(QTreeWidget *list)
{
    std::vector<int> chosen;
    const int count = list->topLevelItemCount();
    for (int row = 0; row < count; ++row)
        if (list->topLevelItem(row)->checkState(0) == Qt::Checked)
            chosen.push_back(row + 1);
    return chosen;
}

void ClearMark(QTreeWidgetItem *item)
{
    item->setData(0, Qt::ForegroundRole, QVariant());
    item->setData(0, Qt::DecorationRole, QVariant());
    item->setToolTip(0, QString());
}

QString FolderText(const std::filesystem::path &folder)
{
    const std::u8string utf8 = folder.u8string();
    return QString::fromUtf8(reinterpret_cast<const char *>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

} // namespace

DownloadHandler::DownloadHandler(MainWindow &window, WorkflowSet &workflows)
    : m_window(window), m_workflows(workflows)
{
    m_window.workPage().stopButton()->setEnabled(false);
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
        return ChapterDownload::PrepareFolders(m_window.programFolder(), ToGbk(m_window.sourceName()->text()),
                                               ToGbk(m_window.workPage().workName()->text()));
    }
    // Made, not yet claimed: the download claims it when it writes the
    // manifest, so a folder opened and left empty holds nothing but itself.
    const std::filesystem::path folder =
        FindWorkFolder(m_window.programFolder(), loaded.source.name, loaded.name, loaded.address);
    EnsureFolder(folder);
    return folder;
}

void DownloadHandler::OnDownloadClicked()
{
    if (Running())
        return;
    // The folder first, as before any download: also when nothing is ticked.
    m_folder = PrepareWorkFolder();
    const WorkPage &page = m_window.workPage();
    QTreeWidget *list = page.chapterList();
    const std::vector<int> chosen = TickedChapters(list);
    page.downloadStatus()->setText(FromGbk(SelectedStatusText(static_cast<int>(chosen.size()))));
    if (chosen.empty())
        return;
    for (int number : chosen)
        ClearMark(list->topLevelItem(number - 1));

    m_lock = std::make_unique<WorkflowLock>(m_window);
    page.stopButton()->setEnabled(true);
    m_done = false;
    m_summary = std::make_shared<DownloadSummary>();
    m_progress = {};
    m_slowed = {};
    const DownloadSettings settings = DownloadSettings::Load(m_window.programFolder());
    m_window.ShowStatus(QStringLiteral("正在下载 %1 章…").arg(chosen.size()));
    m_task = StartGuiTask(m_workflows.tasks(), &m_window,
                          [this, settings, chosen, work = m_workflows.loadedWork(), folder = m_window.programFolder(),
                           summary = m_summary](BackgroundTask &task, const GuiPost &post) {
                              DownloadEngine::Callbacks callbacks;
                              callbacks.progress = [this, post](const DownloadProgress &progress) {
                                  post([this, progress] { ShowProgress(progress); });
                              };
                              callbacks.chapterDone = [this, post](const ChapterResult &result) {
                                  post([this, result] { MarkRow(result); });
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

void DownloadHandler::MarkRow(const ChapterResult &result)
{
    QTreeWidgetItem *item = m_window.workPage().chapterList()->topLevelItem(result.number - 1);
    if (item == nullptr || ToGbk(item->text(1)) != result.address)
        return; // the list shows another work now
    ClearMark(item);
    if (result.saved()) {
        item->setCheckState(0, Qt::Unchecked);
        SavedChapterMark::Set(item, QString::fromStdString(result.fileName));
        return;
    }
    item->setCheckState(0, Qt::Checked);
    item->setForeground(0, QBrush(Qt::red));
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    const std::string reason = result.ReasonZh();
    item->setToolTip(0, QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())));
}

void DownloadHandler::ShowProgress(const DownloadProgress &progress)
{
    m_progress = progress;
    m_window.workPage().downloadStatus()->setText(FromGbk(ProgressStatusText(progress, m_slowed)));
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
        MarkRow(result);
    m_done = true;
    m_lock.reset();
    m_window.workPage().stopButton()->setEnabled(false);
    m_folder = summary.folder;
    if (summary.counts.saved > 0 && m_savedHook)
        m_savedHook(summary.folder);
    m_window.workPage().downloadStatus()->setText(FromGbk(SummaryStatusText(summary)));
    m_window.ShowStatus(FromGbk(SummaryStatusText(summary)));
    if (!summary.refusalZh.empty()) {
        m_window.workPage().downloadStatus()->setText(FromGbk(summary.refusalZh));
        m_window.ShowStatus(QStringLiteral("没有下载：") + FromGbk(summary.refusalZh));
        MessageBox::Show(&m_window, QStringLiteral("没有下载：") + FromGbk(summary.refusalZh));
    }
    const QString where = QStringLiteral("文件保存在：%1").arg(FolderText(m_folder));
    m_window.workPage().downloadStatus()->setToolTip(where);
    m_window.workPage().openFolderButton()->setToolTip(where);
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
    const WorkPage &page = m_window.workPage();
    page.downloadStatus()->clear();
    SavedChapterMark::SelectAll(page.chapterList(), page.selectAll()->isChecked());
}

void DownloadHandler::OnSettingsClicked()
{
    DownloadSettingsDialog::Run(&m_window, m_window.programFolder());
}

void DownloadHandler::OnOpenFolderClicked()
{
    const std::filesystem::path folder = PrepareWorkFolder();
    const std::u8string utf8 = folder.u8string();
    if (!m_window.hooks().OpenFolder(std::string(utf8.begin(), utf8.end()))) {
        // No file browser to start: at least say where the files are, in a
        // text that can be selected and copied.
        MessageBox::Show(&m_window, QStringLiteral("无法启动文件管理器。作品文件夹在：\n%1").arg(FolderText(folder)),
                         QStringLiteral("打开文件夹"), MessageBox::Icon::Information);
    }
}
