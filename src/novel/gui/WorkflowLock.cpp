#include "WorkflowLock.h"

#include "app/gui/MainWindow.h"

#include <QCheckBox>
#include <QPushButton>

WorkflowLock::WorkflowLock(MainWindow &window)
{
    const WorkPage &work = window.workPage();
    const std::initializer_list<QWidget *> controls = {work.selectAll(), work.downloadButton()};
    for (QWidget *control : controls) {
        m_held.push_back({control, control->isEnabled()});
        control->setEnabled(false);
    }
}

WorkflowLock::~WorkflowLock()
{
    for (const Held &held : m_held)
        if (!held.control.isNull())
            held.control->setEnabled(held.wasEnabled);
}
