#pragma once

#include "sources/SourceRecord.h"

#include <QDialog>
#include <QSize>

#include <array>
#include <string>
#include <vector>

class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class SourceChoicesBox;
class SourceExtrasPage;
class QTabWidget;
class QVBoxLayout;

// What the add and the modify dialog share: the eight boxes of a source
// (the name and the search address on one line each, the six expressions in
// multi-line monospace editors), each with its caption, a hint on the quote
// tokens, a row of buttons, and the save step that turns every apostrophe
// of the seven expression boxes into the store's quote token and shows the
// result in the boxes.
//
// The fields sit on the tab "基本"; what a source may need besides them
// (SourceExtras) on the tab "高级".
//
// Laid out in a form that grows with the dialog: the expression editors take
// the extra room. More rows (further choices of a source) go into form();
// more buttons into buttonRow().
class SourceFieldsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kBoxCount = 8;

    // The boxes in the order of the store's columns: 0 the name
    // (编辑框_添加名称, a QLineEdit), 1 the search address (a QLineEdit),
    // 2..7 the expressions (ExpressionEdit).
    QWidget *box(int index) const { return m_boxes[static_cast<size_t>(index)]; }
    QLineEdit *nameBox() const;
    QString BoxText(int index) const;
    void SetBoxText(int index, const QString &text);

    // The source's three choices (分组框_书源选择), the form's last row.
    SourceChoicesBox *choicesBox() const { return m_choices; }

    SourceExtrasPage *extrasPage() const { return m_extras; }
    QTabWidget *tabs() const { return m_tabs; }

    QFormLayout *form() const { return m_form; }
    QHBoxLayout *buttonRow() const { return m_buttonRow; }

protected:
    // `defaultSize` is the dialog's size at scale 1.
    SourceFieldsDialog(QSize defaultSize, QWidget *parent);

    // The boxes' texts and the 高级 tab's extras.
    ActiveSource Texts() const;
    void SetTexts(const ActiveSource &texts);
    void EscapeExpressionBoxes();
    // The check a source gets before it is saved: errors are shown and
    // refuse the save (the first wrong box gets the focus); warnings are
    // shown with the choice to save anyway. `otherNames`: the names of the
    // other stored sources (code page).
    bool CheckBeforeSave(const std::vector<std::string> &otherNames);
    // A button in the bottom row. Enter on it while it has the focus presses
    // it; Enter elsewhere never saves by surprise.
    QPushButton *NewButton(const QString &objectName, const QString &text);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<QWidget *, kBoxCount> m_boxes{};
    QFormLayout *m_form = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    SourceChoicesBox *m_choices = nullptr;
    SourceExtrasPage *m_extras = nullptr;
    QTabWidget *m_tabs = nullptr;
};
