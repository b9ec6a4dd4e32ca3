#include "WorkflowSet.h"

#include "diagnostics/gui/DebugWindow.h"
#include "diagnostics/gui/SourceTestHandler.h"
#include "novel/gui/DownloadHandler.h"
#include "novel/gui/ReaderHandler.h"
#include "novel/gui/SearchHandler.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkDetailsHandler.h"

WorkflowSet::WorkflowSet(WindowParts &parts)
    : m_parts(parts)
    , m_search(std::make_unique<SearchHandler>(parts, *this))
    , m_workDetails(std::make_unique<WorkDetailsHandler>(parts, *this))
    , m_reader(std::make_unique<ReaderHandler>(parts, *this))
    , m_download(std::make_unique<DownloadHandler>(parts, *this))
    , m_sourceTest(std::make_unique<SourceTestHandler>(parts, *this))
{
    // Stages are recorded on the tasks' threads; the debug window is told on
    // the GUI thread, and not at all once the main window is gone.
    m_stageLog.SetListener([this](Stage stage) {
        QMetaObject::invokeMethod(
            &m_parts.window,
            [this, stage] {
                if (DebugWindow *debug = m_parts.debugWindow())
                    debug->ShowStage(stage, m_stageLog.Last(stage));
            },
            Qt::QueuedConnection);
    });
}

WorkflowSet::~WorkflowSet()
{
    m_stageLog.SetListener({});
    m_tasks.CancelAll();
    m_tasks.WaitAll();
}

void WorkflowSet::CancelRunningFetch()
{
    m_search->Stop();
    m_workDetails->Stop();
    m_reader->Cancel();
    m_sourceTest->Cancel();
}

void WorkflowSet::CancelAll()
{
    m_search->Cancel();
    m_workDetails->Cancel();
    m_reader->Cancel();
    m_sourceTest->Cancel();
    m_download->Cancel();
    m_tasks.CancelAll();
}

bool WorkflowSet::FetchRunning() const
{
    return m_search->Running() || m_workDetails->Running() || m_reader->Running() || m_download->Running() ||
           m_sourceTest->Running();
}

void WorkflowSet::RefreshBusy()
{
    m_parts.showBusy(FetchRunning());
}
