#pragma once

#include <QList>
#include <QRadioButton>
#include <QWidget>

// Tab enters a group of radio buttons at its checked button, as on other
// desktops. Qt enters it at the button that had the focus last, or at the
// first one before any had, so Tab then Space in a fresh window would
// change a choice the user never looked at. Call once the group's buttons
// (the radio buttons that are direct children of `group`) are made; the tab
// stop follows the check from then on, a check made by the program
// included. A group with no checked button keeps Qt's way.
inline void TabStopOnChecked(QWidget *group)
{
    const QList<QRadioButton *> buttons = group->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    auto follow = [buttons] {
        bool anyChecked = false;
        for (const QRadioButton *button : buttons)
            anyChecked = anyChecked || button->isChecked();
        for (QRadioButton *button : buttons) {
            const Qt::FocusPolicy policy = button->focusPolicy();
            const bool stop = !anyChecked || button->isChecked();
            button->setFocusPolicy(stop ? Qt::FocusPolicy(policy | Qt::TabFocus) : Qt::FocusPolicy(policy & ~Qt::TabFocus));
        }
    };
    for (QRadioButton *button : buttons)
        QObject::connect(button, &QRadioButton::toggled, group, follow);
    follow();
}
