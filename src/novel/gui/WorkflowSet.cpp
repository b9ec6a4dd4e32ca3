#include "WorkflowSet.h"

#include "app/gui/MainWindow.h"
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
{
}

WorkflowSet::~WorkflowSet()
{
    m_tasks.CancelAll();
    m_tasks.WaitAll();
}

void WorkflowSet::CancelRunningFetch()
{
    m_search->Cancel();
    m_workDetails->Cancel();
    m_reader->Cancel();
}

void WorkflowSet::CancelAll()
{
    CancelRunningFetch();
    m_download->Cancel();
    m_tasks.CancelAll();
}

bool WorkflowSet::FetchRunning() const
{
    return m_search->Running() || m_workDetails->Running() || m_reader->Running() || m_download->Running();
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
