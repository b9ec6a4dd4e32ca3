#pragma once

#include <QTabWidget>

// A tab control whose disabled pages can never become current: the user
// cannot pick them, SetCurrentPage ignores them, and even a direct
// setCurrentIndex on a disabled page is undone.
class TabControl : public QTabWidget {
    Q_OBJECT

public:
    explicit TabControl(QWidget *parent = nullptr);

    // Makes `page` current; does nothing for a disabled or missing page.
    void SetCurrentPage(int page);
    void SetPageEnabled(int page, bool enabled);
    bool IsPageEnabled(int page) const;

private:
    void OnCurrentChanged(int index);

    int m_lastCurrent = 0;
};
