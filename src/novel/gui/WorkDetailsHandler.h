#pragma once

#include "novel/WorkDetails.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class BackgroundTask;
struct WorkPageOutcome;
class WorkflowSet;
struct WindowParts;

// The work choice behind a click in the result list: shows the work's cover,
// name and data on page 1 and fills the chapter list from the table of
// contents. The cover, the work page and the table of contents are fetched
// on a background task; each shows when it comes. Choosing another work
// while one loads replaces the load; Cancel stops it where it is.
class WorkDetailsHandler {
public:
    WorkDetailsHandler(WindowParts &parts, WorkflowSet &workflows);

    void OnWorkChosen();
    void Cancel();
    // The user stops the running load (Esc): the half-loaded work is not
    // left beside what remains of the previous one; the panel is emptied
    // and says "已取消".
    void Stop();
    bool Running() const;

private:
    void ApplyWorkPage(const WorkPageOutcome &work);
    void Finish();

    WindowParts &m_parts;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    bool m_done = true;
};
