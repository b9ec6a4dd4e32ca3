#pragma once

#include "app/gui/InstructionsPage.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/SearchBar.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkPage.h"
#include "sources/FetchChoices.h"
#include "sources/SourceRecord.h"
#include "sources/gui/WindowChoices.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <filesystem>
#include <memory>

class DebugWindow;
class ReaderWindow;
struct ReaderPage;
class PlatformHooks;
class QBoxLayout;
class QCheckBox;
class QProgressBar;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class TabControl;
class WorkflowSet;

// The program's main window: it assembles its parts (the search row, the
// choices, the tab control with the result page, the work page and the
// instructions, the status bar) and wires their signals to the workflows.
// It holds no workflow itself: each handler hands over to its workflow,
// which sees the window only as WindowParts, so it changes the window
// through the parts' typed calls. The window holds the active source: the
// source manager announces a new one, and each workflow takes a copy when it
// starts.
//
// The window works on a program folder given by its creator (the real one at
// start, a temporary one in tests): the configuration file and everything a
// workflow saves live there.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The handlers whose runs are counted, so that tests can see which
    // control reaches which handler.
    enum class Handler { Search, SourceManager, WorkChosen, ChapterDoubleClicked, SelectAll, Download, OpenFolder, Count };

    MainWindow(std::filesystem::path programFolder, PlatformHooks &hooks, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The source searches use (texts in the code page, expressions with
    // apostrophes). Setting it names it in 透明标签_选择网站; the rows of the
    // result list are left as they are.
    const ActiveSource &activeSource() const { return m_activeSource; }
    void SetActiveSource(const ActiveSource &source);
    const std::filesystem::path &programFolder() const { return m_programFolder; }
    PlatformHooks &hooks() const { return m_hooks; }
    // The window as its workflows see it.
    WindowParts &parts() const { return *m_parts; }
    // The workflows behind the window's controls and their background tasks.
    WorkflowSet &workflows() const { return *m_workflows; }
    // True while a fetch started from the window has not come back (search,
    // covers, work, table of contents, reader, download).
    bool FetchRunning() const;
    // The open debug window, or nullptr while there is none.
    DebugWindow *debugWindow() const;
    // The open reader, or nullptr while there is none.
    ReaderWindow *reader() const;
    // Shows `page` in the reader (opened when there is none).
    void ShowReader(const ReaderPage &page);

    SearchBar &searchBar() const { return *m_searchBar; }
    QPushButton *searchButton() const { return m_searchBar->searchButton(); }       // 按钮_搜索
    QLineEdit *searchBox() const { return m_searchBar->searchBox(); }               // 编辑框_搜索框
    QPushButton *sourceManagerButton() const { return m_searchBar->sourceManagerButton(); } // 按钮1
    QCheckBox *allSourcesBox() const { return m_searchBar->allSourcesBox(); }       // 选择框_全部书源
    QLabel *sourceName() const { return m_searchBar->sourceName(); }                // 透明标签_选择网站
    WindowChoices &choices() const { return *m_choices; }
    QRadioButton *keywordUtf8() const { return m_choices->keywordUtf8(); }          // 单选框_UTF8
    QRadioButton *keywordEscape() const { return m_choices->keywordEscape(); }      // 单选框_USC2
    QRadioButton *fetchMode1() const { return m_choices->fetchMode(0); }            // 单选框_模式1
    QRadioButton *fetchMode2() const { return m_choices->fetchMode(1); }            // 单选框_模式2
    QRadioButton *fetchMode3() const { return m_choices->fetchMode(2); }            // 单选框_模式3
    QRadioButton *transcodeDefault() const { return m_choices->transcodeDefault(); } // 单选框_编码普通
    QRadioButton *transcodeUtf8() const { return m_choices->transcodeUtf8(); }      // 单选框_编码utf8
    QRadioButton *transcodeGbk() const { return m_choices->transcodeGbk(); }        // 单选框_编码GBK
    QRadioButton *transcodeAuto() const { return m_choices->transcodeAuto(); }      // 单选框_自动
    QPushButton *debugButton() const { return m_debugButton; }                      // 按钮2
    TabControl *tabs() const { return m_tabs; }                                     // 高级选择夹1
    QLabel *coverSurface() const { return m_coverSurface; }                         // 图片框5
    QProgressBar *busyIndicator() const { return m_busyIndicator; } // 进度_忙碌, shown while a fetch runs
    ResultPage &resultPage() const { return *m_resultPage; }
    WorkPage &workPage() const { return *m_workPage; }
    const InstructionsPage &instructionsPage() const { return *m_instructionsPage; }

    // The status bar's line: what is going on, or how the last search,
    // work load or download ended.
    void ShowStatus(const QString &text);
    QString StatusText() const;

    int RunCount(Handler handler) const { return m_runCounts[static_cast<size_t>(handler)]; }

    // Checks the radio buttons that stand for `choices` (a source's own
    // choices when it is activated).
    void ApplyChoices(const FetchChoices &choices) { m_choices->Apply(choices); }

signals:
    // The window has gone through its stop sequence; the event loop may end.
    void Closed();

public slots:
    // `keyCode` as the keyboard reports it, 13 for Enter.
    void OnSearchKey(int keyCode);
    void OnSearchClicked();
    void OnSourceManagerClicked();
    void OnDebugClicked();
    void OnAboutSelected();

    // Filled in by the novel workflows.
    void OnWorkChosen();
    void OnChapterDoubleClicked();
    void OnSelectAllClicked();
    void OnDownloadClicked();
    void OnOpenFolderClicked();
    void OnStopDownloadClicked();
    void OnDownloadSettingsClicked();

    // The reader asks for row `row` of its own work's chapter list.
    void LoadChapterAt(int row);

    // Stops the running search (with its covers), work load or chapter
    // fetch for the reader, leaving what has come so far. A download goes
    // on; 停止 ends it.
    void CancelRunningFetch();

    // Ctrl+F, Alt+S: the keyword box, its text selected.
    void FocusKeyword();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildChoiceRow(QBoxLayout *column);
    void BuildStatusBar();
    void BuildMenu();
    void BuildShortcuts();
    void MakeParts();
    void ConnectHandlers();
    void SetTabOrder();
    // Place, size, column widths, keyword and choices of the last run.
    void RestoreState();
    void SaveState();
    void OnMainWindowCreated();
    void OnMainWindowClosing();
    void CountRun(Handler handler) { ++m_runCounts[static_cast<size_t>(handler)]; }

    ActiveSource m_activeSource;
    std::filesystem::path m_programFolder;
    PlatformHooks &m_hooks;
    QPointer<DebugWindow> m_debugWindow;
    QPointer<ReaderWindow> m_reader;
    bool m_closing = false;
    std::array<int, static_cast<size_t>(Handler::Count)> m_runCounts{};

    QWidget *m_client;
    SearchBar *m_searchBar;
    WindowChoices *m_choices;
    QPushButton *m_debugButton = nullptr;
    TabControl *m_tabs;
    ResultPage *m_resultPage;
    WorkPage *m_workPage;
    std::unique_ptr<InstructionsPage> m_instructionsPage;
    QLabel *m_coverSurface = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusText = nullptr;
    QProgressBar *m_busyIndicator = nullptr;
    std::unique_ptr<WindowParts> m_parts;
    std::unique_ptr<WorkflowSet> m_workflows; // after the parts: its handlers hold them
};
