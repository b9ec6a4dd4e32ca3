#pragma once

#include "sources/SourceChoices.h"

#include <QWidget>

class QRadioButton;

// The three choices of one source in the add and modify dialogs, as radio
// groups like the main window's: "URL加密" (UTF8, USC2), "取码" (模1-模3) and
// "转码" (默认, UTF8, GBK, 自动). The buttons carry the main window's object
// names, plus 单选框_自动.
class SourceChoicesBox : public QWidget {
    Q_OBJECT

public:
    explicit SourceChoicesBox(QWidget *parent = nullptr);

    void SetChoices(const SourceChoices &choices);
    SourceChoices Choices() const;

private:
    QRadioButton *m_utf8 = nullptr;
    QRadioButton *m_escape = nullptr;
    QRadioButton *m_mode[3] = {};
    QRadioButton *m_transcoding[4] = {}; // in the order of TranscodingChoice
};
