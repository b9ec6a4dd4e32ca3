#pragma once

#include "sources/SourceRecord.h"
#include "sources/gui/SourceFieldsDialog.h"

#include <optional>

class SourceStore;

// The modify dialog, "修改信息源". It shows a stored row (its texts as the
// source list shows them, with the quote token) and saves it back under the
// row's ID. After a successful save, saved() holds the row as stored (the
// expressions with the quote token, empty boxes as empty text, the save
// date); nothing when the dialog was cancelled.
class ModifySourceDialog : public SourceFieldsDialog {
    Q_OBJECT

public:
    ModifySourceDialog(SourceRecord row, SourceStore &store, QWidget *parent = nullptr);

    const std::optional<SourceRecord> &saved() const { return m_saved; }

private:
    void SaveChanges();

    SourceRecord m_row;
    SourceStore &m_store;
    std::optional<SourceRecord> m_saved;
};
