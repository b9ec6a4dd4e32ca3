#include "ReaderHandler.h"

#include "app/AppState.h"
#include "app/gui/MainWindow.h"
#include "novel/NovelFetcher.h"
#include "novel/WorkDetails.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/QtText.h"

#include <QLabel>
#include <QTreeWidget>

ReaderHandler::ReaderHandler(MainWindow &window, WorkflowSet &workflows) : m_window(window), m_workflows(workflows) {}

bool ReaderHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

void ReaderHandler::Cancel()
{
    if (m_task != nullptr)
        m_task->Cancel();
    Finish();
}

void ReaderHandler::Finish()
{
    m_done = true;
    m_workflows.RefreshBusy();
}

void ReaderHandler::OnChapterDoubleClicked()
{
    Cancel();
    const WorkPage &page = m_window.workPage();
    page.downloadStatus()->clear();
    QTreeWidgetItem *row = page.chapterList()->currentItem();
    m_window.state().chapterTitle = row == nullptr ? std::string() : ToGbk(row->text(0));
    const std::string address = row == nullptr ? std::string() : ToGbk(row->text(1));
    m_row = row == nullptr ? -1 : page.chapterList()->indexOfTopLevelItem(row);
    const std::string expression = m_workflows.loadedWork().source.chapterContent;

    m_done = false;
    m_task = StartGuiTask(m_workflows.tasks(), &m_window,
                          [this, address, expression](BackgroundTask &task, const GuiPost &post) {
                              NovelFetcher fetcher;
                              fetcher.SetCancelFlag(task.cancelFlag());
                              const std::string chapterPage = fetcher.FetchChapterPage(address);
                              if (task.Cancelled())
                                  return;
                              std::string text = PickChapterText(chapterPage, expression);
                              post([this, text = std::move(text)] { ShowChapter(text); });
                          });
    m_workflows.RefreshBusy();
}

void ReaderHandler::ShowChapter(const std::string &chapterText)
{
    Finish();
    AppState &state = m_window.state();
    state.chapterText = chapterText;
    m_window.ShowReader(m_row);
}
