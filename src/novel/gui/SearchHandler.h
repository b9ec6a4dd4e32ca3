#pragma once

#include "novel/WorkSearch.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class BackgroundTask;
struct SearchOutcome;
struct SourceSearchResult;
class QWidget;
class WorkflowSet;
struct WindowParts;

// The work search behind 按钮_搜索 and Enter in the search box: builds the
// address from the active source and the keyword, fetches it with the
// window's choices, records the search stage for the debug window, and
// fills the result list with names, addresses and covers; a fetch that
// fails says what failed.
//
// The page and the covers are fetched on a background task, so the window
// stays responsive; the rows appear when the page has come, each cover as it
// comes, in the order of the picture expression's matches. A click of
// 按钮_搜索 while a search runs stops it; a new search (Enter) replaces it.
class SearchHandler {
public:
    SearchHandler(WindowParts &parts, WorkflowSet &workflows);

    // `fromButton`: the click of 按钮_搜索, which stops a running search
    // instead of starting another.
    void OnSearchClicked(bool fromButton = false);
    void Cancel();
    // The user stops the running search (停止搜索, Esc): rows it has shown
    // stay; rows of an earlier search that it had not yet replaced go, so
    // they are not taken for its own.
    void Stop();
    // The active source has changed: rows of the previous source's search
    // go (rows of a search over many sources name their own source and
    // stay), and a search of the previous source still running stops.
    void OnActiveSourceChanged();
    bool Running() const;

    // The result list holds `rows` (name and address) and nothing else.
    void FillResultRows(const std::vector<SearchRow> &rows);

    // Cover number `index` (0-based, by match position): its address given
    // to the row at the same position, its picture drawn into 图片框5,
    // captured, and shown on the row with the colour of the captured
    // bitmap's top-left pixel transparent.
    void ShowResultCover(int index, const std::string &coverAddress, const std::string &pictureBytes);

    // The widget as it draws itself, as the bytes of a BMP image; empty
    // bytes when there is no widget or nothing to draw.
    static QByteArray CaptureWindowBitmap(QWidget *widget);

private:
    // With 选择框_全部书源 ticked: every source of the store at once, each
    // with its own choices; rows come in as each source answers and name
    // their source, a source that fails says why in the debug window.
    // Defined in SearchAllSources.cpp.
    void StartAllSources();
    void ApplySourceResult(const SourceSearchResult &result);
    // Cover `position` of the source that was `sourceIndex`-th in the
    // search: its rows sit together, from the first row it was given.
    void ShowSourceCover(size_t sourceIndex, size_t position, const std::string &coverAddress,
                         const std::string &pictureBytes);
    // The check box's tooltip names what a search would cover ("全部书源：
    // N 个" or "已勾选书源：N 个"), read afresh from the store each time it
    // is about to show, since the source manager changes the ticks.
    void WatchAllSourcesBox();
    // The line under the result list naming the failed sources (hidden
    // when none failed), and the status bar's count.
    void ShowFailedSources();
    void FinishAllSources();

    // The cover address and the captured picture of row `row` (the picture
    // is drawn and captured also when there is no such row).
    void ShowCoverOnRow(int row, const std::string &coverAddress, const std::string &pictureBytes);

    void ApplyOutcome(const SearchOutcome &outcome);
    void Finish();

    WindowParts &m_parts;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    bool m_done = true;
    // The running search has put its rows into the list (a search over many
    // sources empties the list when it starts).
    bool m_rowsShown = false;
    // When the running search was started: a click within the double-click
    // interval after it is the second half of a double click.
    QElapsedTimer m_started;
    // The keyword of the running search, and of the one whose rows the list shows.
    QString m_keyword;
    QString m_shownKeyword;
    // Of the running search over many sources: where each source's rows
    // start, with its ID, by the source's position in the search.
    struct SourceRows {
        int first = 0;
        int count = 0;
        std::string id;
    };
    std::map<size_t, SourceRows> m_sourceRows;
    // "NAME：reason" of each source that failed or timed out.
    QStringList m_failedSources;
    size_t m_sourceCount = 0;
};
