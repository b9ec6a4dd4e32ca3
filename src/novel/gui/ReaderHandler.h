#pragma once

#include <memory>
#include <string>

class BackgroundTask;
struct ChapterOutcome;
class MainWindow;
class WorkflowSet;

// A double-click in the chapter list: fetches the chapter on a background
// task, picks its body with the expression of the source the work came from,
// and shows it in the reader window when it has come. A second
// double-click while a chapter is on its way replaces it.
class ReaderHandler {
public:
    ReaderHandler(MainWindow &window, WorkflowSet &workflows);

    void OnChapterDoubleClicked();
    void Cancel();
    bool Running() const;

private:
    void ShowChapter(const ChapterOutcome &chapter);
    void Finish();

    MainWindow &m_window;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    bool m_done = true;
    int m_row = -1; // the chapter's row in the list, for the reader
};
