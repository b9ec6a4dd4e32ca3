/*
 * Runs the add dialog. The constructor puts confirm and cancel buttons on the shared fields
 * dialog. SaveNew checks the boxes against the stored names, then stores the texts with today's
 * date and the chosen radio options in one insert. On success it writes the added marker into the
 * caller's string and accepts. A failed check or insert keeps the dialog open and leaves that
 * string as it was.
 */
#include "AddSourceDialog.h"

#include "platform/gui/MessageBox.h"
#include "sources/SourceDate.h"
#include "sources/SourceStore.h"
#include "sources/gui/SourceChoicesBox.h"
#include "text/CodePage.h"

#include <QPushButton>

AddSourceDialog::AddSourceDialog(SourceStore &store, std::string &addResult, QWidget *parent)
    : SourceFieldsDialog(QSize(528, 450), parent), m_store(store), m_addResult(addResult)
{
    setWindowTitle(QStringLiteral("添加信息源"));
    QPushButton *confirm = NewButton(QStringLiteral("按钮_添加确认"), QStringLiteral("确定"));
    QPushButton *cancel = NewButton(QStringLiteral("按钮_取消添加"), QStringLiteral("取消"));
    connect(confirm, &QPushButton::clicked, this, &AddSourceDialog::SaveNew);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

const std::string &AddSourceDialog::AddedResult()
{
    // Made once on first call and kept for the process, so a caller can compare its string with
    // this same GBK text.
    static const std::string added = Utf8ToGbk("添加");
    return added;
}

void AddSourceDialog::SaveNew()
{
    std::vector<std::string> names;
    // The new source has no ID yet, so every stored name is passed to CheckBeforeSave.
    for (const SourceRecord &row : m_store.ListAll())
        names.push_back(row.source.name);
    if (!CheckBeforeSave(names))
        return;
    EscapeExpressionBoxes();
    SourceStore::NewSource source;
    source.row.source = Texts();
    source.row.date = TodaySourceDate();
    source.choices = choicesBox()->Choices();
    if (!m_store.InsertWithChoices({source})) {
        MessageBox::Show(this, QStringLiteral("添加失败"), QStringLiteral("失败"), MessageBox::Icon::Information);
        return;
    }
    MessageBox::Show(this, QStringLiteral("添加成功"), QStringLiteral("成功"), MessageBox::Icon::Information);
    m_addResult = AddedResult();
    accept();
}
