/*
 * Reads the main window's radio groups into one FetchChoices value: the keyword form is decided
 * here, while the fetch mode and the transcoding are each built by a helper from the checked state
 * of their group's buttons.
 */
#include "WindowChoices.h"

#include "app/gui/MainWindow.h"

#include <QRadioButton>

FetchChoices ReadFetchChoices(const MainWindow &window)
{
    FetchChoices choices;
    // Neither keyword button checked cannot happen in the window; the UTF-8
    // form is its initial state.
    choices.keywordForm = !window.keywordUtf8()->isChecked() && window.keywordEscape()->isChecked()
                              ? KeywordForm::Escape
                              : KeywordForm::Utf8;
    // The three button states are passed in window order, so each helper sees one bool per button,
    // in that order.
    choices.fetchMode = FetchModeFromButtons(window.fetchMode1()->isChecked(), window.fetchMode2()->isChecked(),
                                             window.fetchMode3()->isChecked());
    choices.transcoding = TranscodingFromButtons(window.transcodeUtf8()->isChecked(), window.transcodeGbk()->isChecked(),
                                                 window.transcodeDefault()->isChecked(),
                                                 window.transcodeAuto()->isChecked());
    return choices;
}
