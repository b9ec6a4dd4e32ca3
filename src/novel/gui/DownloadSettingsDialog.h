#pragma once

#include "novel/DownloadSettings.h"

#include <QDialog>

#include <filesystem>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// 下载设置: how downloads run (requests at once per site, pause between
// requests, further tries, a page's time limit, skipping chapters already
// saved, numbered file names). Shows the settings of the program folder and
// saves them there when confirmed; the next download takes them.
class DownloadSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit DownloadSettingsDialog(std::filesystem::path programFolder, QWidget *parent = nullptr);

    // Opens the dialog modally over `parent`.
    static void Run(QWidget *parent, const std::filesystem::path &programFolder);

    // The settings as the controls show them.
    DownloadSettings Settings() const;

    // Saves the settings and closes; a failed save says why and stays open.
    void accept() override;

private:
    std::filesystem::path m_programFolder;
    QSpinBox *m_parallel;
    QSpinBox *m_delay;
    QSpinBox *m_retries;
    QSpinBox *m_timeLimit;
    QCheckBox *m_skipExisting;
    QCheckBox *m_numbered;
    QLineEdit *m_proxy;
};
