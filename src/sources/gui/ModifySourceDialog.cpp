/*
 * Edits one stored source under its ID. The constructor fills the shared fields dialog from the
 * row's texts, plus the extras and choices read from the store by that ID. SaveChanges checks the
 * boxes, then writes the texts, today's date and the choices back under the same ID. On success it
 * keeps the saved row in m_saved and accepts. A failed check or update leaves the dialog open and
 * m_saved empty.
 */
#include "ModifySourceDialog.h"

#include "platform/gui/MessageBox.h"
#include "sources/SourceDate.h"
#include "sources/SourceStore.h"
#include "sources/gui/SourceChoicesBox.h"

#include <QLineEdit>
#include <QPushButton>

ModifySourceDialog::ModifySourceDialog(SourceRecord row, SourceStore &store, QWidget *parent)
    : SourceFieldsDialog(QSize(511, 432), parent), m_row(std::move(row)), m_store(store)
{
    setWindowTitle(QStringLiteral("修改信息源"));
    QPushButton *confirm = NewButton(QStringLiteral("按钮_确认修改"), QStringLiteral("修改"));
    QPushButton *cancel = NewButton(QStringLiteral("按钮_取消添加"), QStringLiteral("取消"));
    connect(confirm, &QPushButton::clicked, this, &ModifySourceDialog::SaveChanges);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The list row holds the texts; the extras are kept beside it.
    ActiveSource shown = m_row.source;
    shown.extras = m_store.ReadExtras(m_row.id);
    SetTexts(shown);
    // A source saved before it had choices shows the window's initial ones.
    choicesBox()->SetChoices(m_store.ReadChoices(m_row.id).value_or(SourceChoices{}));
    nameBox()->setFocus();
}

void ModifySourceDialog::SaveChanges()
{
    std::vector<std::string> names;
    // The edited row's own name is left out, so keeping an unchanged name is not compared with
    // itself.
    for (const SourceRecord &row : m_store.ListAll()) {
        if (row.id != m_row.id)
            names.push_back(row.source.name);
    }
    if (!CheckBeforeSave(names))
        return;
    EscapeExpressionBoxes();
    const std::string date = TodaySourceDate();
    if (!m_store.UpdateSource(m_row.id, Texts(), date, choicesBox()->Choices())) {
        MessageBox::Show(this, QStringLiteral("修改失败"), QStringLiteral("失败"), MessageBox::Icon::Information);
        return;
    }
    MessageBox::Show(this, QStringLiteral("修改成功"), QStringLiteral("成功"), MessageBox::Icon::Information);
    // Texts() is read after EscapeExpressionBoxes, so the kept row carries the expressions in the
    // same form UpdateSource was given, together with the date that was stored.
    m_saved = SourceRecord{m_row.id, Texts(), date};
    accept();
}
