/*
 * Marks chapter-list rows as saved by storing a flag in a private data role of column 0, together
 * with a colour, icon and tooltip. SelectAll and AllSelected share one rule through AllSaved, so
 * the select-all box shows exactly what ticking it would do.
 */
#include "SavedChapterMark.h"

#include <QApplication>
#include <QBrush>
#include <QStyle>
#include <QTreeWidget>

namespace SavedChapterMark {

namespace {

// Beyond the roles the download's failure marks use.
constexpr int kSavedRole = Qt::UserRole + 41;

// An empty list counts as all saved.
bool AllSaved(const QTreeWidget *list)
{
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (!list->topLevelItem(row)->data(0, kSavedRole).toBool())
            return false;
    }
    return true;
}

} // namespace

void Set(QTreeWidgetItem *item, const QString &fileName)
{
    item->setData(0, kSavedRole, true);
    item->setData(0, Qt::ForegroundRole, QBrush(Qt::darkGreen));
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
    item->setToolTip(0, QStringLiteral("已保存：%1").arg(fileName));
}

bool IsSet(const QTreeWidgetItem *item)
{
    return item->data(0, kSavedRole).toBool();
}

void SelectAll(QTreeWidget *list, bool checked)
{
    const bool allSaved = AllSaved(list);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = list->topLevelItem(row);
        // With three rows and only row 1 saved, rows 0 and 2 are ticked and row 1 is not; with all
        // three saved, all three are ticked.
        const bool tick = checked && (allSaved || !IsSet(item));
        item->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
    }
}

bool AllSelected(const QTreeWidget *list)
{
    const bool allSaved = AllSaved(list);
    const int count = list->topLevelItemCount();
    for (int row = 0; row < count; ++row) {
        const QTreeWidgetItem *item = list->topLevelItem(row);
        if ((allSaved || !IsSet(item)) && item->checkState(0) != Qt::Checked)
            return false;
    }
    // An empty list passes the loop but still returns false.
    return count > 0;
}

} // namespace SavedChapterMark
