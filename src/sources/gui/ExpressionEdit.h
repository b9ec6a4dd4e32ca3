#pragma once

#include <QPlainTextEdit>

// An editor for one source expression: monospace, several lines high and
// wrapping anywhere, so a long expression can be read whole. An expression
// is still one line of text (the configuration file keeps each on one line):
// Enter moves on to the next field like Tab, and line breaks in pasted
// text are dropped.
class ExpressionEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit ExpressionEdit(QWidget *parent = nullptr);

    // The same calls as a single-line box.
    QString text() const { return toPlainText(); }
    void setText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
};
