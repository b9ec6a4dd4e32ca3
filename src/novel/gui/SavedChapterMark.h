#pragma once

#include <QString>

class QTreeWidget;
class QTreeWidgetItem;

// The mark of a chapter-list row whose chapter is saved in the work folder
// (the folder's manifest names a file for it that is there): a tick icon,
// its file as tool tip, and a flag 全选 reads, so that 全选 leaves saved
// chapters unticked unless every chapter is saved.
namespace SavedChapterMark {

void Set(QTreeWidgetItem *item, const QString &fileName);
bool IsSet(const QTreeWidgetItem *item);

// Ticks every row (`checked`) but the saved ones, or every row when all are
// saved; unticks every row otherwise.
void SelectAll(QTreeWidget *list, bool checked);

// True when every row SelectAll would tick is ticked (and there is a row):
// what 全选 shows.
bool AllSelected(const QTreeWidget *list);

} // namespace SavedChapterMark
