#pragma once

#include "novel/StageLog.h"
#include "novel/DownloadEngine.h"
#include "platform/BackgroundTask.h"

#include <memory>
#include <string>

class DownloadHandler;
class ReaderHandler;
class SearchHandler;
class SourceTestHandler;
class WorkDetailsHandler;
struct WindowParts;

// The work on the details page as it was when it was chosen: the source it
// came from (named as the label 透明标签_选择网站 named it then), its name,
// address, data and chapters. The download and the reader keep to it, even
// when another source is activated meanwhile.
using LoadedWork = DownloadWork;

// The main window's workflows and the background tasks they run. Every fetch
// runs on a task of its own; its results come back onto the GUI thread and
// are dropped once the task is cancelled. One per main window, made with it.
class WorkflowSet {
public:
    explicit WorkflowSet(WindowParts &parts);
    // Cancels every task and waits for each, so nothing runs on afterwards.
    ~WorkflowSet();
    WorkflowSet(const WorkflowSet &) = delete;
    WorkflowSet &operator=(const WorkflowSet &) = delete;

    SearchHandler &search() { return *m_search; }
    WorkDetailsHandler &workDetails() { return *m_workDetails; }
    ReaderHandler &reader() { return *m_reader; }
    DownloadHandler &download() { return *m_download; }
    SourceTestHandler &sourceTest() { return *m_sourceTest; }
    // The last run of each stage (search, work, contents, chapter), whichever
    // workflow ran it; the debug window shows it and follows every new run.
    StageLog &stageLog() { return m_stageLog; }
    TaskGroup &tasks() { return m_tasks; }
    LoadedWork &loadedWork() { return m_loadedWork; }

    // Stops the running search (with its covers), work load and chapter
    // fetch for the reader; a download goes on (it has its own stop button).
    void CancelRunningFetch();
    // The window is closing: stops everything, the download included. Once
    // this has returned, no file is written and no control changes.
    void CancelAll();
    // True while a fetch of the window has not come back.
    bool FetchRunning() const;
    // Shows the busy cursor and indicator while a fetch runs; every handler
    // calls it when one of its fetches starts or ends.
    void RefreshBusy();

private:
    WindowParts &m_parts;
    TaskGroup m_tasks; // declared first: destroyed last, after the handlers
    LoadedWork m_loadedWork;
    StageLog m_stageLog;
    std::unique_ptr<SearchHandler> m_search;
    std::unique_ptr<WorkDetailsHandler> m_workDetails;
    std::unique_ptr<ReaderHandler> m_reader;
    std::unique_ptr<DownloadHandler> m_download;
    std::unique_ptr<SourceTestHandler> m_sourceTest;
};
