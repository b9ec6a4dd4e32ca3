#include "SourceTestHandler.h"

#include "novel/SiteRequests.h"
#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "novel/NovelFetcher.h"
#include "novel/SourceTest.h"
#include "novel/gui/WindowChoices.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/QtText.h"

SourceTestHandler::SourceTestHandler(MainWindow &window, WorkflowSet &workflows)
    : m_window(window), m_workflows(workflows)
{
}

bool SourceTestHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

void SourceTestHandler::Cancel()
{
    if (m_task != nullptr)
        m_task->Cancel();
    Finish();
}

void SourceTestHandler::Finish()
{
    m_done = true;
    m_workflows.RefreshBusy();
}

void SourceTestHandler::StartWithActiveSource(const QString &keyword)
{
    if (DebugWindow *debug = m_window.debugWindow())
        debug->ShowTestStarted();
    Start(m_window.activeSource(), ReadFetchChoices(m_window), keyword, [this](const SourceTestOutcome &outcome) {
        if (DebugWindow *debug = m_window.debugWindow())
            debug->ShowTestOutcome(outcome);
    });
}

void SourceTestHandler::Start(const ActiveSource &source, const FetchChoices &choices, const QString &keyword,
                              Done done)
{
    Cancel();
    m_done = false;
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path folder = m_window.programFolder();
    m_task = StartGuiTask(m_workflows.tasks(), &m_window,
                          [this, source, choices, keyword = ToGbk(keyword), log, folder,
                           done = std::move(done)](BackgroundTask &task, const GuiPost &post) {
                              NovelFetcher fetcher;
                              fetcher.SetCancelFlag(task.cancelFlag());
                              PrepareFetcher(fetcher, source, folder);
                              SourceTestOutcome outcome = TestSource(fetcher, source, keyword, choices, log);
                              post([this, done, outcome = std::move(outcome)] {
                                  Finish();
                                  if (done)
                                      done(outcome);
                              });
                          });
    m_workflows.RefreshBusy();
}
