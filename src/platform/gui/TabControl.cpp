#include "TabControl.h"

TabControl::TabControl(QWidget *parent)
    : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &TabControl::OnCurrentChanged);
}

void TabControl::SetCurrentPage(int page)
{
    if (IsPageEnabled(page))
        setCurrentIndex(page);
}

void TabControl::SetPageEnabled(int page, bool enabled)
{
    setTabEnabled(page, enabled);
}

bool TabControl::IsPageEnabled(int page) const
{
    return page >= 0 && page < count() && isTabEnabled(page);
}

void TabControl::OnCurrentChanged(int index)
{
    // The tab bar itself moves away from a page that is being disabled, so
    // the only way to land on a disabled page is a programmatic request.
    if (index >= 0 && !isTabEnabled(index) && IsPageEnabled(m_lastCurrent) && m_lastCurrent != index) {
        setCurrentIndex(m_lastCurrent);
        return;
    }
    m_lastCurrent = index;
}
