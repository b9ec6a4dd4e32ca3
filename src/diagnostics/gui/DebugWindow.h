#pragma once

#include "novel/StageLog.h"

#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
struct SourceTestOutcome;

// Shows what the source really did at each stage (search page, work page,
// table of contents, chapter): the address, how the fetch went (status or
// failure, bytes, the charset used and why, the time), what each expression
// of the stage matched, and the page as the expressions saw it. Filled from
// the stage log when it opens and follows every new run while it is open.
// Its "测试书源" row asks the main window to walk the active source from a
// keyword to the first chapter and marks the first stage that failed.
//
// A window of its own (no parent), modeless, deleted when closed; it holds
// no logic.
class DebugWindow : public QWidget
{
    Q_OBJECT

  public:
    // `log` (may be null) fills the stages at once.
    explicit DebugWindow(const StageLog *log = nullptr, QWidget *parent = nullptr);

    // The last run of `stage`; nothing shows "*".
    void ShowStage(Stage stage, const std::optional<StageRun> &run);
    // A search with no page of its own (a search over every source): its
    // heading and the page box, in the program's code page.
    void ShowSearch(const std::string &address, const std::string &pageText);
    // Adds one line under the page text: what became of one source of a
    // search over every source.
    void AddSourceNote(const QString &line);

    // A test run started: clears the marks and says so.
    void ShowTestStarted();
    // A test run ended: marks each stage reached, selects the one that
    // failed and says why.
    void ShowTestOutcome(const SourceTestOutcome &outcome);

    QLineEdit *addressBox() const { return m_address; }        // 编辑框_调试搜索地址
    QPlainTextEdit *pageTextBox() const { return m_pages[0]; } // 编辑框_调试取码 (the search page)
    QTabWidget *stageTabs() const { return m_tabs; }           // 选择夹_调试阶段
    QPlainTextEdit *stagePage(Stage stage) const { return m_pages[Index(stage)]; }
    QLabel *stageSummary(Stage stage) const { return m_summaries[Index(stage)]; }
    QTreeWidget *stageExpressions(Stage stage) const { return m_expressions[Index(stage)]; }
    QLineEdit *testKeyword() const { return m_testKeyword; } // 编辑框_测试关键字
    QPushButton *testButton() const { return m_testButton; } // 按钮_测试书源
    QLabel *testResult() const { return m_testResult; }      // 标签_测试结果

  signals:
    // The user asked for a test run with this keyword.
    void TestRequested(const QString &keyword);

  private:
    static size_t Index(Stage stage) { return static_cast<size_t>(stage); }
    QWidget *BuildStagePage(Stage stage);
    void SetPageText(QPlainTextEdit *box, const std::string &pageText);
    void SetSummary(size_t i, const QString &text);

    QLineEdit *m_address;
    QTabWidget *m_tabs;
    std::array<QPlainTextEdit *, kStages.size()> m_pages{};
    std::array<QLabel *, kStages.size()> m_summaries{};
    std::array<QSplitter *, kStages.size()> m_splits{};
    std::array<QTreeWidget *, kStages.size()> m_expressions{};
    QLineEdit *m_testKeyword;
    QPushButton *m_testButton;
    QLabel *m_testResult;
};
