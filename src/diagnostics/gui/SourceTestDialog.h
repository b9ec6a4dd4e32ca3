#pragma once

#include <QDialog>

class QInputDialog;
class QLabel;
class QPushButton;
class QTreeWidget;
class SourceManagerWindow;
class SourceTestHandler;
struct SourceTestOutcome;

// "测试书源" for any stored source: a table of the stages a test went
// through (search page, work page, contents, first chapter), each with its
// fetch and, for the one that broke, why. The test runs on the main window's
// workflows, so its pages also land in the debug window.
class SourceTestDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit SourceTestDialog(QWidget *parent = nullptr);

    void ShowRunning(const QString &sourceName, const QString &keyword);
    void ShowOutcome(const SourceTestOutcome &outcome);

    QTreeWidget *stageList() const { return m_stages; } // 列表_测试阶段
    QLabel *result() const { return m_result; }         // 标签_测试结果

  private:
    QTreeWidget *m_stages;
    QLabel *m_result;
};

// The box 按钮_测试书源 asks for the keyword in, starting from `keyword`.
QInputDialog *NewKeywordDialog(QWidget *parent, const QString &keyword);

// Adds 按钮_测试书源 to the source manager's button row: it asks for a
// keyword (starting from `keyword`) and tests the selected source with its
// stored choices.
void AddSourceTestButton(SourceManagerWindow &manager, SourceTestHandler &tests, const QString &keyword);
