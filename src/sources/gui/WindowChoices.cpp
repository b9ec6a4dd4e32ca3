/*
 * Builds the main window's row of three radio-button groups and converts between their checked
 * buttons and a FetchChoices value. Each group is a QGroupBox whose layout holds a caption label
 * and its buttons. Choices reads the buttons through FetchModeFromButtons and
 * TranscodingFromButtons, and Apply checks the button that matches a FetchChoices. Restore and
 * Save keep each group's checked button in WindowSettings: the key is "Choices/" plus the group's
 * object name, and the value is the button's object name.
 */
#include "WindowChoices.h"

#include "platform/gui/RadioTabStop.h"
#include "platform/gui/WindowSettings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

namespace {

// A choice group: a frame holding a caption label and its radio buttons,
// which exclude each other because they share the frame as parent.
QGroupBox *NewChoiceGroup(const QString &objectName, const QString &captionName, const QString &caption)
{
    // The box has no parent yet; it gets one when the constructor adds it to its row layout.
    auto *group = new QGroupBox;
    group->setObjectName(objectName);
    // The buttons stand close together; keep each caption near its circle.
    group->setStyleSheet(QStringLiteral("QRadioButton { spacing: 3px; }"));
    auto *row = new QHBoxLayout(group);
    // Tight: the three groups, 调试 and the source name share one row that
    // must fit a 640-pixel-wide window (a 1280 screen at scale 2).
    row->setContentsMargins(4, 1, 3, 1);
    row->setSpacing(4);
    auto *label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(captionName);
    row->addWidget(label);
    return group;
}

QRadioButton *AddRadio(QGroupBox *group, const QString &objectName, const QString &text)
{
    auto *radio = new QRadioButton(text, group);
    radio->setObjectName(objectName);
    group->layout()->addWidget(radio);
    return radio;
}

QString SettingsKey(const QGroupBox *group)
{
    // For example, the fetch group is stored under "Choices/分组框2", so renaming a group's object
    // name loses its saved choice.
    return QStringLiteral("Choices/") + group->objectName();
}

} // namespace

WindowChoices::WindowChoices(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    QGroupBox *encoding = NewChoiceGroup(QStringLiteral("分组框1"), QStringLiteral("透明标签2"), QStringLiteral("URL加密"));
    m_keywordUtf8 = AddRadio(encoding, QStringLiteral("单选框_UTF8"), QStringLiteral("UTF8"));
    m_keywordEscape = AddRadio(encoding, QStringLiteral("单选框_USC2"), QStringLiteral("USC2"));
    // The start state, before any settings or source apply, is UTF8 here, 模2 for fetching and GBK
    // for transcoding.
    m_keywordUtf8->setChecked(true);

    QGroupBox *fetch = NewChoiceGroup(QStringLiteral("分组框2"), QStringLiteral("透明标签1"), QStringLiteral("取码"));
    m_fetchMode[0] = AddRadio(fetch, QStringLiteral("单选框_模式1"), QStringLiteral("模1"));
    m_fetchMode[1] = AddRadio(fetch, QStringLiteral("单选框_模式2"), QStringLiteral("模2"));
    m_fetchMode[2] = AddRadio(fetch, QStringLiteral("单选框_模式3"), QStringLiteral("模3"));
    m_fetchMode[1]->setChecked(true);

    QGroupBox *transcode = NewChoiceGroup(QStringLiteral("分组框3"), QStringLiteral("透明标签3"), QStringLiteral("转码"));
    m_transcodeDefault = AddRadio(transcode, QStringLiteral("单选框_编码普通"), QStringLiteral("默认"));
    m_transcodeUtf8 = AddRadio(transcode, QStringLiteral("单选框_编码utf8"), QStringLiteral("UTF8"));
    m_transcodeGbk = AddRadio(transcode, QStringLiteral("单选框_编码GBK"), QStringLiteral("GBK"));
    m_transcodeAuto = AddRadio(transcode, QStringLiteral("单选框_自动"), QStringLiteral("自动"));
    m_transcodeGbk->setChecked(true);
    // This order sets how Restore and Save walk the groups and where each group sits in the row.
    m_groups = {encoding, fetch, transcode};
    for (QGroupBox *group : m_groups) {
        row->addWidget(group);
        TabStopOnChecked(group);
    }
}

std::array<QRadioButton *, 9> WindowChoices::buttons() const
{
    // The buttons come group by group in the order they were added to the layouts, so 转码 gives 默认,
    // UTF8, GBK, 自动.
    return {m_keywordUtf8,      m_keywordEscape, m_fetchMode[0], m_fetchMode[1], m_fetchMode[2],
            m_transcodeDefault, m_transcodeUtf8, m_transcodeGbk, m_transcodeAuto};
}

FetchChoices WindowChoices::Choices() const
{
    FetchChoices choices;
    // Neither keyword button checked cannot happen in the window; the UTF-8
    // form is its initial state.
    choices.keywordForm =
        !m_keywordUtf8->isChecked() && m_keywordEscape->isChecked() ? KeywordForm::Escape : KeywordForm::Utf8;
    // Several buttons checked at once are resolved by the two helpers; they get the buttons in a
    // fixed order, with 转码 as UTF8, GBK, 默认, 自动, which differs from the layout order.
    choices.fetchMode =
        FetchModeFromButtons(m_fetchMode[0]->isChecked(), m_fetchMode[1]->isChecked(), m_fetchMode[2]->isChecked());
    choices.transcoding = TranscodingFromButtons(m_transcodeUtf8->isChecked(), m_transcodeGbk->isChecked(),
                                                 m_transcodeDefault->isChecked(), m_transcodeAuto->isChecked());
    return choices;
}

void WindowChoices::Apply(const FetchChoices &choices)
{
    (choices.keywordForm == KeywordForm::Escape ? m_keywordEscape : m_keywordUtf8)->setChecked(true);
    // Each case checks one button, and the shared parent unchecks the others; a value that matches
    // no case leaves the group as it was.
    switch (choices.fetchMode) {
    case FetchMode::SingleRead: m_fetchMode[0]->setChecked(true); break;
    case FetchMode::Http10: m_fetchMode[1]->setChecked(true); break;
    case FetchMode::Browser: m_fetchMode[2]->setChecked(true); break;
    }
    switch (choices.transcoding) {
    case Transcoding::Utf8: m_transcodeUtf8->setChecked(true); break;
    case Transcoding::Gbk: m_transcodeGbk->setChecked(true); break;
    case Transcoding::Default: m_transcodeDefault->setChecked(true); break;
    case Transcoding::Auto: m_transcodeAuto->setChecked(true); break;
    }
}

void WindowChoices::Restore(const WindowSettings &settings)
{
    for (QGroupBox *group : m_groups) {
        const QString checked = settings.Value(SettingsKey(group)).toString();
        // A group with no stored value keeps the button it has now.
        if (checked.isEmpty())
            continue;
        for (QRadioButton *radio : group->findChildren<QRadioButton *>()) {
            // A stored name that matches no button changes nothing, and matching by name keeps the
            // saved choice valid if the buttons are reordered.
            if (radio->objectName() == checked)
                radio->setChecked(true);
        }
    }
}

void WindowChoices::Save(WindowSettings &settings) const
{
    for (QGroupBox *group : m_groups) {
        for (QRadioButton *radio : group->findChildren<QRadioButton *>()) {
            // Only a checked button writes the key, so a group with none checked leaves any
            // earlier value untouched.
            if (radio->isChecked())
                settings.SetValue(SettingsKey(group), radio->objectName());
        }
    }
}
