#include "DownloadHandler.h"

#include "app/gui/MainWindow.h"
#include "fetch/FetchReport.h"
#include "novel/ChapterDownload.h"
#include "novel/Folders.h"
#include "novel/NovelFetcher.h"
#include "novel/WorkDetails.h"
#include "novel/gui/WorkflowLock.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/PlatformHooks.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/QtText.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <cerrno>
#include <system_error>

namespace {

struct Chapter {
    int row = 0;
    std::string title;   // code page
    std::string address; // code page
};

std::vector<Chapter> MarkedChapters(QTreeWidget *list)
{
    std::vector<Chapter> marked;
    const int count = list->topLevelItemCount();
    for (int row = 0; row < count; ++row) {
        const QTreeWidgetItem *item = list->topLevelItem(row);
        if (item->checkState(0) == Qt::Checked)
            marked.push_back({row, ToGbk(item->text(0)), ToGbk(item->text(1))});
    }
    return marked;
}

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Why a chapter could not be saved, in words a reader can act on (UTF-8).
std::string FailureReason(const std::string &page, const FetchReport &report, const std::string &text)
{
    if (!report.ok())
        return FetchErrorTextZh(report);
    if (page.empty())
        return "页面为空";
    if (text.empty())
        return "章节内容表达式没有匹配到正文";
    return {};
}

std::string WriteFailure(int error)
{
    return error != 0 ? std::generic_category().message(error) : std::string("未知原因");
}

void ClearMark(QTreeWidgetItem *item)
{
    item->setData(0, Qt::ForegroundRole, QVariant());
    item->setData(0, Qt::DecorationRole, QVariant());
    item->setToolTip(0, QString());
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
    // before any work was chosen, the labels say it.
    const LoadedWork &loaded = m_workflows.loadedWork();
    const bool anyLoaded = !loaded.sourceName.empty() || !loaded.workName.empty();
    const std::string sourceName = anyLoaded ? loaded.sourceName : ToGbk(m_window.sourceName()->text());
    const std::string workName = anyLoaded ? loaded.workName : ToGbk(m_window.workPage().workName()->text());
    return ChapterDownload::PrepareFolders(m_window.programFolder(), sourceName, workName);
}

void DownloadHandler::OnDownloadClicked()
{
    if (Running())
        return;
    const std::filesystem::path folder = PrepareWorkFolder();
    const WorkPage &page = m_window.workPage();
    std::vector<Chapter> marked = MarkedChapters(page.chapterList());
    m_selected = static_cast<int>(marked.size());
    m_saved = 0;
    m_failed = 0;
    m_applied = 0;
    page.downloadStatus()->setText(FromGbk(SelectedStatusText(m_selected)));
    if (marked.empty())
        return;
    for (const Chapter &chapter : marked)
        ClearMark(page.chapterList()->topLevelItem(chapter.row));

    m_lock = std::make_unique<WorkflowLock>(m_window);
    page.stopButton()->setEnabled(true);
    m_ledger = std::make_shared<Ledger>();
    m_done = false;
    const std::string expression = m_workflows.loadedWork().source.chapterContent;
    m_task = StartGuiTask(m_workflows.tasks(), &m_window,
                          [this, folder, expression, marked = std::move(marked),
                           ledger = m_ledger](BackgroundTask &task, const GuiPost &post) {
                              NovelFetcher fetcher;
                              fetcher.SetCancelFlag(task.cancelFlag());
                              for (const Chapter &chapter : marked) {
                                  if (task.Cancelled())
                                      return;
                                  FetchReport report;
                                  const std::string page = fetcher.FetchChapterPage(chapter.address, &report);
                                  if (task.Cancelled())
                                      return;
                                  const std::string text = PickChapterText(page, expression);
                                  Result result{chapter.row, chapter.address, false, FailureReason(page, report, text)};
                                  // The write and its record go together: a stop
                                  // either comes before both or after both.
                                  const bool ran = task.RunUnlessCancelled([&] {
                                      if (result.reason.empty()) {
                                          errno = 0;
                                          result.saved = WriteFileReplacing(ChapterFilePath(folder, chapter.title), text);
                                          if (!result.saved)
                                              result.reason = "无法写入文件：" + WriteFailure(errno);
                                      }
                                      std::lock_guard<std::mutex> hold(ledger->lock);
                                      ledger->results.push_back(std::move(result));
                                  });
                                  if (!ran)
                                      return;
                                  post([this] { ApplyResults(); });
                              }
                              post([this] { Finish(false); });
                          });
    m_workflows.RefreshBusy();
}

void DownloadHandler::ApplyResults()
{
    if (m_ledger == nullptr)
        return;
    std::vector<Result> fresh;
    {
        std::lock_guard<std::mutex> hold(m_ledger->lock);
        fresh.assign(m_ledger->results.begin() + static_cast<std::ptrdiff_t>(m_applied), m_ledger->results.end());
        m_applied = m_ledger->results.size();
    }
    QTreeWidget *list = m_window.workPage().chapterList();
    for (const Result &result : fresh) {
        (result.saved ? m_saved : m_failed) += 1;
        QTreeWidgetItem *item = list->topLevelItem(result.row);
        if (item == nullptr || ToGbk(item->text(1)) != result.address)
            continue; // the list was rebuilt meanwhile
        ClearMark(item);
        if (result.saved) {
            item->setCheckState(0, Qt::Unchecked);
            continue;
        }
        item->setCheckState(0, Qt::Checked);
        item->setForeground(0, QBrush(Qt::red));
        item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
        item->setToolTip(0, QString::fromUtf8(result.reason.data(), static_cast<qsizetype>(result.reason.size())));
    }
    if (!fresh.empty())
        ShowProgress();
}

void DownloadHandler::ShowProgress()
{
    // "已经完成下载" counts the saved chapters; the rest are still to come
    // or failed.
    const int remaining = m_selected - m_saved - m_failed;
    m_window.workPage().downloadStatus()->setText(
        FromGbk(SelectedStatusText(m_selected)) + U("  当前还剩下") + QString::number(remaining) +
        U("  已经完成下载") + QString::number(m_saved));
}

void DownloadHandler::Finish(bool stopped)
{
    ApplyResults();
    m_done = true;
    m_lock.reset();
    m_window.workPage().stopButton()->setEnabled(false);
    const int left = m_selected - m_saved - m_failed;
    QString summary = (stopped ? U("下载已停止：保存%1章，失败%2章") : U("下载结束：保存%1章，失败%2章"))
                          .arg(m_saved)
                          .arg(m_failed);
    if (stopped && left > 0)
        summary += U("，未下载%1章").arg(left);
    m_window.workPage().downloadStatus()->setText(summary);
    m_workflows.RefreshBusy();
}

void DownloadHandler::OnStopClicked()
{
    if (!Running())
        return;
    // Returns once the chapter being written is written; nothing after it.
    m_task->Cancel();
    Finish(true);
}

void DownloadHandler::Cancel()
{
    if (m_task != nullptr)
        m_task->Cancel();
    m_done = true;
    m_lock.reset();
}

void DownloadHandler::OnSelectAllClicked()
{
    const WorkPage &page = m_window.workPage();
    page.downloadStatus()->clear();
    const Qt::CheckState state = page.selectAll()->isChecked() ? Qt::Checked : Qt::Unchecked;
    QTreeWidget *list = page.chapterList();
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        list->topLevelItem(row)->setCheckState(0, state);
}

void DownloadHandler::OnOpenFolderClicked()
{
    const std::filesystem::path folder = PrepareWorkFolder();
    const std::u8string utf8 = folder.u8string();
    m_window.hooks().OpenFolder(std::string(utf8.begin(), utf8.end()));
}
