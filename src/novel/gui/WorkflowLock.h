#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

// Held while a download runs: the controls that would start a second
// download or tick the rows anew (and clear the progress line) are disabled,
// and given back their previous state when the lock goes away. Searching,
// choosing another work, reading and scrolling stay possible: the download
// keeps the work it was started on, and marks only rows of that work. The
// keyboard focus, moved on by a control that was disabled under it, goes back
// to that control with the lock unless the user has moved it since.
class WorkflowLock {
public:
    // `controls` are disabled while the lock is held; `window` is where the
    // keyboard focus is looked for.
    WorkflowLock(QWidget &window, const std::vector<QWidget *> &controls);
    ~WorkflowLock();
    WorkflowLock(const WorkflowLock &) = delete;
    WorkflowLock &operator=(const WorkflowLock &) = delete;

private:
    struct Held {
        QPointer<QWidget> control;
        bool wasEnabled;
    };

    std::vector<Held> m_held;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focusBefore; // where the focus was when the lock came
    QPointer<QWidget> m_focusMovedTo; // where disabling moved it
};
