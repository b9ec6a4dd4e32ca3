#pragma once

#include <QString>

class QLabel;
class QTreeWidget;
class TabControl;

// Page 0 of the main window's tab control: the works a search found, one
// row each (cover, name, the hidden work and cover addresses, and the
// source when every source was searched).
class ResultPage {
public:
    static constexpr int kIndex = 0;
    // After a search over every source: the row's source name, with its ID
    // under Qt::UserRole.
    static constexpr int kSourceColumn = 4;

    explicit ResultPage(TabControl &tabs);

    QTreeWidget *resultList() const { return m_resultList; }
    // The line under the list: what the rows are when that is not plain
    // (the sources that failed in a search over many sources, rows left from
    // an earlier search). An empty text hides it; the tooltip may say more.
    QLabel *note() const { return m_note; }
    void ShowNote(const QString &text, const QString &toolTip = QString()) const;

private:
    QTreeWidget *m_resultList;
    QLabel *m_note;
};
