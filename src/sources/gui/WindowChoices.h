#pragma once

#include "sources/FetchChoices.h"

#include <QWidget>

#include <array>

class QGroupBox;
class QRadioButton;
class WindowSettings;

// The main window's three choice groups side by side: "URL加密" (UTF8,
// USC2), "取码" (模1-模3) and "转码" (默认, UTF8, GBK, 自动). The workflows
// read them only as FetchChoices, each group in its fixed order (UTF8 then
// USC2; 模1, 模2, 模3; UTF8, GBK, 默认, 自动), the first checked button
// winning; a source chosen with choices of its own sets them.
class WindowChoices : public QWidget {
    Q_OBJECT

public:
    explicit WindowChoices(QWidget *parent = nullptr);

    FetchChoices Choices() const;
    void Apply(const FetchChoices &choices);

    // Each group remembers its checked button by object name, so a button
    // added to a group later is remembered without more code.
    void Restore(const WindowSettings &settings);
    void Save(WindowSettings &settings) const;

    QRadioButton *keywordUtf8() const { return m_keywordUtf8; }           // 单选框_UTF8
    QRadioButton *keywordEscape() const { return m_keywordEscape; }       // 单选框_USC2
    QRadioButton *fetchMode(int index) const { return m_fetchMode[static_cast<size_t>(index)]; } // 单选框_模式1..3
    QRadioButton *transcodeDefault() const { return m_transcodeDefault; } // 单选框_编码普通
    QRadioButton *transcodeUtf8() const { return m_transcodeUtf8; }       // 单选框_编码utf8
    QRadioButton *transcodeGbk() const { return m_transcodeGbk; }         // 单选框_编码GBK
    QRadioButton *transcodeAuto() const { return m_transcodeAuto; }       // 单选框_自动
    // In the keyboard's order.
    std::array<QRadioButton *, 9> buttons() const;

private:
    QRadioButton *m_keywordUtf8 = nullptr;
    QRadioButton *m_keywordEscape = nullptr;
    std::array<QRadioButton *, 3> m_fetchMode{};
    QRadioButton *m_transcodeDefault = nullptr;
    QRadioButton *m_transcodeUtf8 = nullptr;
    QRadioButton *m_transcodeGbk = nullptr;
    QRadioButton *m_transcodeAuto = nullptr;
    std::array<QGroupBox *, 3> m_groups{};
};
