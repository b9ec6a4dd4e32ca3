#include "WorkflowSet.h"

#include "app/gui/MainWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "diagnostics/gui/SourceTestHandler.h"
#include "novel/gui/DownloadHandler.h"
#include "novel/gui/ReaderHandler.h"
#include "novel/gui/SearchHandler.h"
#include "novel/gui/WorkDetailsHandler.h"

#include <QProgressBar>

WorkflowSet::WorkflowSet(MainWindow &window)
    : m_window(window)
    , m_search(std::make_unique<SearchHandler>(window, *this))
    , m_workDetails(std::make_unique<WorkDetailsHandler>(window, *this))
    , m_reader(std::make_unique<ReaderHandler>(window, *this))
    , m_download(std::make_unique<DownloadHandler>(window, *this))
    , m_sourceTest(std::make_unique<SourceTestHandler>(window, *this))
{
    // Stages are recorded on the tasks' threads; the debug window is told on
    // the GUI thread, and not at all once the main window is gone.
    m_stageLog.SetListener([this](Stage stage) {
        QMetaObject::invokeMethod(
            &m_window,
            [this, stage] {
                if (DebugWindow *debug = m_window.debugWindow())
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
    const bool busy = FetchRunning();
    if (busy)
        m_window.setCursor(Qt::BusyCursor);
    else
        m_window.unsetCursor();
    if (QProgressBar *indicator = m_window.busyIndicator())
        indicator->setVisible(busy);
}
