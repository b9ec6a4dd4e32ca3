#pragma once

#include "sources/FetchChoices.h"
#include "sources/SourceRecord.h"

#include <QString>

#include <functional>
#include <memory>

class BackgroundTask;
class WorkflowSet;
struct WindowParts;
struct SourceTestOutcome;

// "测试书源": walks a source from a keyword to its first chapter on a
// background task, each stage going into the window's stage log (so the
// debug window follows it), and hands the outcome back on the GUI thread.
// One test at a time; a new one replaces the running one.
class SourceTestHandler
{
  public:
    using Done = std::function<void(const SourceTestOutcome &)>;

    SourceTestHandler(WindowParts &parts, WorkflowSet &workflows);

    // The debug window's button: the active source with the window's choices;
    // the outcome is marked in the debug window.
    void StartWithActiveSource(const QString &keyword);
    // Any source with its own choices (the source manager's button).
    void Start(const ActiveSource &source, const FetchChoices &choices, const QString &keyword, Done done);
    void Cancel();
    bool Running() const;

  private:
    void Finish();

    WindowParts &m_parts;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    bool m_done = true;
};
