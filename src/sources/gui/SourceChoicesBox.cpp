/*
 * Builds three radio groups in a two-row grid and maps them to and from SourceChoices. SetChoices
 * checks one button per group from the enum values. Choices reads the checked buttons back into a
 * SourceChoices. The constructor starts from NewSourceChoices, so each group has a checked button
 * before either call, and then applies TabStopOnChecked to each group.
 */
#include "SourceChoicesBox.h"

#include "platform/gui/RadioTabStop.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

namespace {

QRadioButton *NewButton(QGroupBox *group, const char *objectName, const char *text)
{
    auto *button = new QRadioButton(QString::fromUtf8(text), group);
    button->setObjectName(QString::fromUtf8(objectName));
    // Before the stretch, so the buttons stay together on the left.
    auto *layout = static_cast<QHBoxLayout *>(group->layout());
    // NewGroup gives each group a QHBoxLayout ending in a stretch, so count() - 1 is the stretch's
    // index and the button goes just before it. This only holds for groups made by NewGroup.
    layout->insertWidget(layout->count() - 1, button);
    return button;
}

QGroupBox *NewGroup(QGridLayout *grid, const char *objectName, const char *title, int row, int column, int span)
{
    auto *group = new QGroupBox(QString::fromUtf8(title), grid->parentWidget());
    group->setObjectName(QString::fromUtf8(objectName));
    auto *layout = new QHBoxLayout(group);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addStretch(1);
    grid->addWidget(group, row, column, 1, span);
    return group;
}

} // namespace

SourceChoicesBox::SourceChoicesBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("分组框_书源选择"));
    // Two rows, so the dialogs keep their width.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    QGroupBox *keyword = NewGroup(grid, "分组框1", "URL加密", 0, 0, 1);
    m_utf8 = NewButton(keyword, "单选框_UTF8", "UTF8");
    m_escape = NewButton(keyword, "单选框_USC2", "USC2");
    QGroupBox *mode = NewGroup(grid, "分组框2", "取码", 0, 1, 1);
    m_mode[0] = NewButton(mode, "单选框_模式1", "模1");
    m_mode[1] = NewButton(mode, "单选框_模式2", "模2");
    m_mode[2] = NewButton(mode, "单选框_模式3", "模3");
    QGroupBox *transcoding = NewGroup(grid, "分组框3", "转码", 1, 0, 2);
    m_transcoding[0] = NewButton(transcoding, "单选框_编码普通", "默认");
    m_transcoding[1] = NewButton(transcoding, "单选框_编码utf8", "UTF8");
    m_transcoding[2] = NewButton(transcoding, "单选框_编码GBK", "GBK");
    m_transcoding[3] = NewButton(transcoding, "单选框_自动", "自动");
    SetChoices(NewSourceChoices());
    for (QGroupBox *group : {keyword, mode, transcoding})
        TabStopOnChecked(group);
}

void SourceChoicesBox::SetChoices(const SourceChoices &choices)
{
    (choices.keywordForm == KeywordForm::Utf8 ? m_utf8 : m_escape)->setChecked(true);
    // The fetch mode values are taken to run from 1 to 3, so 1 is subtracted for the index; for
    // example, 3 checks m_mode[2].
    m_mode[static_cast<int>(choices.fetchMode) - 1]->setChecked(true);
    m_transcoding[static_cast<int>(choices.transcoding)]->setChecked(true);
}

SourceChoices SourceChoicesBox::Choices() const
{
    SourceChoices choices;
    choices.keywordForm = m_escape->isChecked() ? KeywordForm::Escape : KeywordForm::Utf8;
    choices.fetchMode = FetchModeFromButtons(m_mode[0]->isChecked(), m_mode[1]->isChecked(), m_mode[2]->isChecked());
    // Radio buttons sharing a group are exclusive, so at most one matches; if none is checked,
    // transcoding keeps the SourceChoices default.
    for (int i = 0; i < 4; ++i) {
        if (m_transcoding[i]->isChecked())
            choices.transcoding = static_cast<TranscodingChoice>(i);
    }
    return choices;
}
