#include "WorkflowLock.h"

WorkflowLock::WorkflowLock(QWidget &window, const std::vector<QWidget *> &controls)
    : m_window(&window), m_focusBefore(window.focusWidget())
{
    for (QWidget *control : controls) {
        m_held.push_back({control, control->isEnabled()});
        control->setEnabled(false);
    }
    m_focusMovedTo = window.focusWidget();
}

WorkflowLock::~WorkflowLock()
{
    for (const Held &held : m_held)
        if (!held.control.isNull())
            held.control->setEnabled(held.wasEnabled);
    const bool moved = m_focusBefore != m_focusMovedTo;
    if (m_window && m_focusBefore && moved && m_window->focusWidget() == m_focusMovedTo && m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
}
