/*
 * Runs a source test on a background task and hands its outcome back to the GUI thread. Start
 * cancels any earlier test, builds a fresh fetcher inside the task that shares the task's cancel
 * flag, and posts the outcome back. On the GUI thread, Finish marks the test done and asks the
 * workflows to refresh their busy state, then the caller's callback runs. m_task and m_done
 * together say whether a test is running: a task that exists but is marked done counts as idle.
 */
#include "SourceTestHandler.h"

#include "diagnostics/gui/DebugWindow.h"
#include "novel/NovelFetcher.h"
#include "novel/SiteRequests.h"
#include "novel/SourceTest.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/QtText.h"
#include "sources/gui/WindowChoices.h"

SourceTestHandler::SourceTestHandler(WindowParts &parts, WorkflowSet &workflows)
    : m_parts(parts), m_workflows(workflows)
{
}

bool SourceTestHandler::Running() const
{
    // A test counts as running only while a task exists and has not yet reached Finish.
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
    if (DebugWindow *debug = m_parts.debugWindow())
        debug->ShowTestStarted();
    Start(m_parts.activeSource(), m_parts.choices.Choices(), keyword, [this](const SourceTestOutcome &outcome) {
        if (DebugWindow *debug = m_parts.debugWindow())
            debug->ShowTestOutcome(outcome);
    });
}

void SourceTestHandler::Start(const ActiveSource &source, const FetchChoices &choices, const QString &keyword,
                              Done done)
{
    // Cancel ends any earlier test and sets m_done, so m_done is cleared again on the next line
    // before the new task exists.
    Cancel();
    m_done = false;
    StageLog *log = &m_workflows.stageLog();
    // The folder is copied and the keyword converted to GBK here, on the GUI thread, so the task
    // body does not read m_parts from its own thread.
    const std::filesystem::path folder = m_parts.programFolder;
    m_task = StartGuiTask(m_workflows.tasks(), &m_parts.window,
                          [this, source, choices, keyword = ToGbk(keyword), log, folder,
                           done = std::move(done)](BackgroundTask &task, const GuiPost &post) {
                              NovelFetcher fetcher;
                              fetcher.SetCancelFlag(task.cancelFlag());
                              PrepareFetcher(fetcher, source, folder);
                              SourceTestOutcome outcome = TestSource(fetcher, source, keyword, choices, log);
                              // The posted closure runs on the GUI thread; Finish comes before
                              // done, so Running() is already false when the callback looks.
                              post([this, done, outcome = std::move(outcome)] {
                                  Finish();
                                  if (done)
                                      done(outcome);
                              });
                          });
    m_workflows.RefreshBusy();
}
