// Filling the chapter list with 2,000 rows as the work page does, against the
// same fill from texts already in UTF-8 (no code-page step), in one run.
// Runs offscreen unless told otherwise.
#include "BenchRatio.h"

#include "platform/gui/QtText.h"

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One chapter-list row: the title goes to column 0 and the address to column 1.
struct Row {
    std::string title;
    std::string address;
};

const std::vector<Row> &RowsUtf8()
{
    // Built once on first use, so no iteration pays for it. That gives 2,000 rows numbered 1 to
    // 2000, with addresses ending 100001.html to 102000.html.
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        for (int i = 1; i <= 2000; ++i)
            out.push_back({"第" + std::to_string(i) + "章 风起云涌之夜",
                           "http://127.0.0.1:18321/gbk/book/1/" + std::to_string(100000 + i) + ".html"});
        return out;
    }();
    return rows;
}

const std::vector<Row> &RowsGbk()
{
    // The same rows as RowsUtf8, converted once outside any timed loop, so both benchmarks show
    // identical text and differ only in the conversion made per cell.
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        for (const Row &row : RowsUtf8())
            out.push_back({Utf8ToGbk(row.title), Utf8ToGbk(row.address)});
        return out;
    }();
    return rows;
}

QString FromUtf8(const std::string &utf8)
{
    // Passes the explicit length rather than relying on a terminator.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

template <typename Convert>
void Fill(QTreeWidget &list, const std::vector<Row> &rows, Convert convert)
{
    // Deletes the previous iteration's rows; without this, every iteration would add 2,000 more
    // and time a growing widget.
    list.clear();
    // The items are gathered first and handed over in one addTopLevelItems call, not inserted one
    // at a time.
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row &row : rows) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, convert(row.title));
        item->setText(1, convert(row.address));
        item->setCheckState(0, Qt::Unchecked);
        items.append(item);
    }
    list.addTopLevelItems(items);
}

void BM_ChapterList_FromCodePage(benchmark::State &state)
{
    // The widget is built once per benchmark, outside the timed loop; only clearing and filling
    // are timed.
    QTreeWidget list;
    list.setColumnCount(2);
    for (auto _ : state)
        Fill(list, RowsGbk(), [](const std::string &gbk) { return FromGbk(gbk); });
}
BENCHMARK(BM_ChapterList_FromCodePage)->Unit(benchmark::kMillisecond);

void BM_ChapterList_FromUtf8(benchmark::State &state)
{
    QTreeWidget list;
    list.setColumnCount(2);
    for (auto _ : state)
        Fill(list, RowsUtf8(), FromUtf8);
}
BENCHMARK(BM_ChapterList_FromUtf8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen is chosen only when the variable is unset, so a caller can still ask for a real
    // display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication must exist before any QTreeWidget is created, so it comes before the benchmarks
    // run.
    QApplication app(argc, argv);
    return RunWithRatios(argc, argv, {{"BM_ChapterList_FromCodePage", "BM_ChapterList_FromUtf8"}});
}
