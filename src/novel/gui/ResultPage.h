#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QIcon;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

// One work of the result list, texts in the code page: its name and address
// as the search found them, its cover's address once known, and the source
// it came from when every source was searched (empty for the active source).
struct ResultRow {
    std::string name;
    std::string address;
    std::string coverAddress;
    std::string sourceId;
    std::string sourceName;
};

// Page 0 of the main window's tab control: the works a search found, one
// row each (cover, name, the hidden work and cover addresses, and the
// source when every source was searched), and a note under the list.
//
// Callers hand rows in and read them back as ResultRow values; which column
// holds what is this page's own business. A row put into the list by hand
// (as cells) reads back from its cells like any other.
class ResultPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIndex = 0;

    explicit ResultPage(QWidget *parent = nullptr);

    QTreeWidget *resultList() const { return m_resultList; } // 超级列表框_搜列表
    // The line under the list: what the rows are when that is not plain
    // (the sources that failed in a search over many sources, rows left from
    // an earlier search). An empty text hides it; the tooltip may say more.
    QLabel *note() const { return m_note; } // 标签_结果说明
    void ShowNote(const QString &text, const QString &toolTip = QString()) const;

    // The list holds `rows` and nothing else. `acrossSources`: the rows come
    // from a search over every source (maybe none yet), and the 书源 column
    // shows.
    void SetRows(const std::vector<ResultRow> &rows, bool acrossSources = false);
    // Rows added under those there are.
    void AppendRows(const std::vector<ResultRow> &rows);
    // Adds `row` at the end and makes it the current row.
    void AddCurrentRow(const ResultRow &row);
    void Clear();
    // True while the list shows the rows of a search over every source.
    bool acrossSources() const;

    int RowCount() const;
    // Row `index` (0-based); an empty row when there is none.
    ResultRow Row(int index) const;
    // The row the user is on; nothing when there is none.
    std::optional<ResultRow> CurrentRow() const;

    // Row `index`'s cover: the picture shown in the cover column and the
    // address it came from. Nothing happens for a row that is not there.
    void ShowCover(int index, const QIcon &picture, const std::string &coverAddress);

private:
    static void WriteRow(QTreeWidgetItem &item, const ResultRow &row);

    QTreeWidget *m_resultList;
    QLabel *m_note;
};
