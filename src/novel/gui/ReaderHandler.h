#pragma once

#include "novel/DownloadEngine.h"
#include "novel/gui/ReaderWindow.h"

#include <memory>
#include <string>

class BackgroundTask;
struct ChapterOutcome;
class WorkflowSet;
struct WindowParts;

// The chapter reader's fetches. A double-click in the chapter list opens
// that chapter and gives the reader the main window's work: its source, its
// name and its chapter list. The reader keeps that work while the main
// window loads others; its previous and next turn through its own list
// (OpenRow), until another chapter is opened from the main window. The
// chapter is fetched on a background task and its body picked with the
// expression of the source the work came from; a second request while one
// is on its way replaces it.
class ReaderHandler {
public:
    ReaderHandler(WindowParts &parts, WorkflowSet &workflows);

    void OnChapterDoubleClicked();
    // Row `row` of the reader's own work (previous, next).
    void OpenRow(int row);
    void Cancel();
    bool Running() const;
    // The chapter opened last: its title from the request on, its text once
    // it has come and been shown.
    const ReaderPage &page() const { return m_page; }

private:
    void Open(int row);
    void ShowChapter(const ChapterOutcome &chapter);
    void Finish();

    WindowParts &m_parts;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    bool m_done = true;
    DownloadWork m_work; // the work the reader turns through
    int m_row = -1;      // the chapter's row in its list, -1 outside it
    ReaderPage m_page;   // the chapter on its way, or shown
};
