#pragma once

#include "sources/SourceExtras.h"

#include <QWidget>

class ExpressionEdit;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The add and modify dialogs' second tab, "高级": what a source may need
// besides its expressions (SourceExtras). Every field may stay empty; a
// spin box at its lowest value reads "默认" (the download settings' value).
class SourceExtrasPage : public QWidget {
    Q_OBJECT

public:
    explicit SourceExtrasPage(QWidget *parent = nullptr);

    SourceExtras Extras() const; // texts in the code page
    void SetExtras(const SourceExtras &extras);
    // The editor of the field a check names (a SourceField, as a number:
    // the window's debug views have an enum of that name too); null for the
    // first tab's fields.
    QWidget *Editor(int sourceField) const;

private:
    QPlainTextEdit *m_headers = nullptr;
    QCheckBox *m_keepCookies = nullptr;
    QSpinBox *m_delay = nullptr;
    QSpinBox *m_parallel = nullptr;
    QLineEdit *m_proxy = nullptr;
    QLineEdit *m_searchBody = nullptr;
    QLineEdit *m_contentType = nullptr;
    ExpressionEdit *m_chapterNext = nullptr;
    ExpressionEdit *m_contentsNext = nullptr;
    QSpinBox *m_maxPages = nullptr;
    QPlainTextEdit *m_textRules = nullptr;
    QPlainTextEdit *m_titleRules = nullptr;
};
