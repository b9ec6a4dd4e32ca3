#pragma once

#include "platform/BackgroundTask.h"
#include "shelf/ShelfEntry.h"

#include <QMetaType>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(ShelfEntry)

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
struct CheckResult;
struct UpdateResult;

// 书架: the works the user follows, one row each (cover, name, source,
// 已存/共, 新章节, last checked, 读到), sorted by any column and filtered by a
// text. 检查更新 and 下载新章节 run in the background on the chosen rows (all
// rows when none is chosen) and change each row as its work ends; 停止 ends
// them. The page knows nothing of the main window: opening a work, reading
// on and opening a folder are requests it signals, and the main window
// (which assembles it) answers them.
class ShelfWindow : public QWidget {
    Q_OBJECT
public:
    explicit ShelfWindow(std::filesystem::path programFolder, QWidget *parent = nullptr);
    ~ShelfWindow() override;

    // Reads the shelf again (after a download added a work, say).
    void Reload();
    // True while a check or an update runs.
    bool Busy() const;
    // The reader moved on in the work with shelf number `id`: its 读到 follows.
    void ShowReading(long long id, const ReadingPosition &position);

signals:
    // Enter or a double-click: show this work in the main window.
    void openWorkRequested(const ShelfEntry &entry);
    // 继续阅读: the work's reader at its remembered chapter and place.
    void continueReadingRequested(const ShelfEntry &entry);
    void openFolderRequested(const std::filesystem::path &folder);

public slots:
    void CheckChosen();
    void UpdateChosen();
    void Stop();
    void ContinueReading();
    void OpenFolder();
    void ExportEpub();
    void ExportTxt();
    void RemoveChosen();
    void RemoveChosenWithFiles();
    // 更换书源…: the chosen work is checked and updated with another source
    // of the store from now on (its source was deleted or changed).
    void ChooseSource();

public:
    // The work with shelf number `id` uses the source with ID `sourceId`; false when it cannot.
    bool UseSource(long long id, const std::string &sourceId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The chosen entries; all when no row is chosen.
    std::vector<ShelfEntry> Chosen(bool allWhenNone) const;
    std::optional<ShelfEntry> Current() const;
    void Fill(QTreeWidgetItem *item, const ShelfEntry &entry);
    void ShowReading(QTreeWidgetItem *item, const ReadingPosition &position);
    void ApplyFilter();
    void ShowContextMenu(const QPoint &at);
    void SetRunning(bool running);
    void ShowChecked(const CheckResult &result);
    void ShowUpdated(const UpdateResult &result);
    void Export(bool epub);
    void Remove(bool withFiles);

    std::filesystem::path m_programFolder;
    QLineEdit *m_filter;
    QCheckBox *m_reexport;
    QComboBox *m_reexportFormat;
    QTreeWidget *m_list;
    QLabel *m_status;
    QPushButton *m_check;
    QPushButton *m_update;
    QPushButton *m_stop;
    QPushButton *m_read;
    QPushButton *m_folder;
    QPushButton *m_exportEpub;
    QPushButton *m_exportTxt;
    QPushButton *m_remove;
    std::map<long long, QTreeWidgetItem *> m_rows;
    TaskGroup m_tasks;
    std::shared_ptr<BackgroundTask> m_running;
};
