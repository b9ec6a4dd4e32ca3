#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class MainWindow;

// Held while a download runs: the controls that would rebuild the chapter
// list under it (a work choice) or start a second download are disabled,
// and given back their previous state when the lock goes away. Searching,
// reading and scrolling the list stay possible.
class WorkflowLock {
public:
    explicit WorkflowLock(MainWindow &window);
    ~WorkflowLock();
    WorkflowLock(const WorkflowLock &) = delete;
    WorkflowLock &operator=(const WorkflowLock &) = delete;

private:
    struct Held {
        QPointer<QWidget> control;
        bool wasEnabled;
    };

    std::vector<Held> m_held;
};
