#pragma once

#include "novel/DownloadEngine.h"
#include "novel/WorkDetails.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class AspectPicture;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;

// Page 1 of the main window's tab control: the chosen work's name, cover and
// data, its chapter list with a check box per row, and the download row.
//
// Callers show a work and its chapters and read the chapters back as
// values (ListedChapters, TickedChapters); which column holds what, and how
// a saved or failed chapter is marked, is this page's own business. A row
// put into the list by hand (as cells) gets its check box and reads back
// from its cells like any other.
class WorkPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIndex = 1;

    explicit WorkPage(QWidget *parent = nullptr);

    QLabel *workName() const { return m_workName; }             // 透明标签_作品名
    AspectPicture *cover() const { return m_cover; }            // 图片框1, keeps a cover's proportions
    QLabel *workData() const { return m_workData; }             // 透明标签_数据
    QTreeWidget *chapterList() const { return m_chapterList; }  // 超级列表框_章节列表
    QCheckBox *selectAll() const { return m_selectAll; }        // 选择框1
    QLabel *downloadStatus() const { return m_downloadStatus; } // 透明标签_下载状态
    QPushButton *openFolderButton() const { return m_openFolder; } // 按钮_下载1
    QPushButton *downloadButton() const { return m_download; }     // 按钮_下载
    QPushButton *stopButton() const { return m_stop; }             // 按钮_停止下载, enabled while a download runs
    QPushButton *settingsButton() const { return m_settings; }     // 按钮_下载设置

    // Adds a button to the download row between 下载 and 停止, in the
    // keyboard's order too.
    void AddDownloadButton(QPushButton *button);
    // The controls that start a download or tick rows anew (全选, 下载),
    // which a running download holds.
    std::vector<QWidget *> downloadStarters() const;

    // A work chosen: its name, no cover, no chapters yet; 全选 usable and
    // the download line empty. The data stay until ShowData.
    void ShowWork(const std::string &name);
    void ShowCover(const std::string &pictureBytes);
    void ShowData(const std::string &data);
    // Nothing on the page (a load stopped halfway); the download line says
    // `status`.
    void Clear(const QString &status);
    // The work's name as the page shows it.
    QString WorkName() const;

    // Empties the chapter list and rebuilds its two columns ("章节列表" 300
    // wide, "链接" hidden).
    void ResetChapters();
    // Empties the chapter list and adds one unchecked row per chapter.
    // Chapters in `saved` (address -> file, code page) are marked as saved;
    // a chapter whose link is not followed is greyed, with the reason.
    void SetChapters(const std::vector<ChapterRow> &chapters, const std::map<std::string, std::string> &saved = {});
    int ChapterCount() const;
    // The rows as chapters: row i is chapter i + 1.
    std::vector<DownloadChapter> ListedChapters() const;
    // The 1-based numbers of the ticked rows.
    std::vector<int> TickedChapters() const;
    // The row the user is on, -1 when none.
    int CurrentChapter() const;
    // Makes row `row` the current one and scrolls to it.
    void SelectChapter(int row);
    // Ticks every row but the saved ones (every row when all are saved)
    // while 全选 is ticked, unticks every row otherwise.
    void ApplySelectAll();

    // Takes the saved or failed mark off chapter `number` (1-based).
    void ClearMark(int number);
    // Marks the row of `result` as its download ended: saved (unticked,
    // with its file) or failed (ticked, red, with the reason). A row that no
    // longer shows that chapter (another work is on the page) is left alone.
    void MarkChapter(const ChapterResult &result);

    // The line under the chapter list (progress, summary); `where` goes in
    // its tooltip and 打开文件夹's when given.
    void ShowDownloadStatus(const QString &text);
    void ShowDownloadFolder(const QString &where);
    void SetStopEnabled(bool enabled);

private:
    QLabel *m_workName;
    AspectPicture *m_cover;
    QLabel *m_workData;
    QTreeWidget *m_chapterList;
    QCheckBox *m_selectAll;
    QLabel *m_downloadStatus;
    QPushButton *m_openFolder;
    QPushButton *m_download;
    QHBoxLayout *m_downloadRow;
    QPushButton *m_stop;
    QPushButton *m_settings;
};
