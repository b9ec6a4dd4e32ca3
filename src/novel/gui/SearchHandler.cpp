#include "SearchHandler.h"

#include "novel/CoverFetchQueue.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/SiteRequests.h"
#include "novel/gui/ResultPage.h"
#include "novel/gui/SearchBar.h"
#include "novel/gui/WindowParts.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "sources/gui/WindowChoices.h"

#include <QApplication>
#include <QBitmap>
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace {

// The captured bitmap with the colour of its top-left pixel made
// transparent, the way an image list takes a bitmap added without a
// transparent colour of its own.
QPixmap MaskedByTopLeftColour(const QByteArray &bmp)
{
    QImage image = QImage::fromData(bmp, "BMP");
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    const QImage mask = image.createMaskFromColor(image.pixel(0, 0), Qt::MaskInColor);
    pixmap.setMask(QBitmap::fromImage(mask));
    return pixmap;
}

} // namespace

SearchHandler::SearchHandler(WindowParts &parts, WorkflowSet &workflows) : m_parts(parts), m_workflows(workflows)
{
    WatchAllSourcesBox();
}

bool SearchHandler::Running() const
{
    return m_task != nullptr && !m_done;
}

void SearchHandler::Cancel()
{
    if (m_task != nullptr)
        m_task->Cancel();
    Finish();
}

void SearchHandler::Stop()
{
    if (!Running())
        return;
    Cancel();
    const int rows = m_parts.results.RowCount();
    if (m_rowsShown) {
        m_parts.showStatus(QStringLiteral("已取消搜索：列表中是已经收到的 %1 部作品").arg(rows));
        return;
    }
    m_parts.showStatus(QStringLiteral("已取消搜索"));
    // The rows still there are an earlier search's: said so under them.
    if (rows > 0)
        m_parts.results.ShowNote(QStringLiteral("这次搜索已取消，列表中是上一次搜索「%1」的结果").arg(m_shownKeyword));
}

void SearchHandler::OnActiveSourceChanged()
{
    const bool acrossSources = m_parts.results.acrossSources();
    if (acrossSources && !Running())
        return;
    if (!acrossSources || !m_rowsShown)
        Cancel();
    if (acrossSources)
        return;
    m_parts.results.Clear();
    m_parts.results.ShowNote(QString());
    m_parts.showStatus(QStringLiteral("当前书源已换为「%1」").arg(m_parts.searchBar.SourceName()));
}

void SearchHandler::Finish()
{
    m_done = true;
    m_parts.searchBar.ShowSearching(false);
    m_workflows.RefreshBusy();
}

void SearchHandler::OnSearchClicked(bool fromButton)
{
    if (fromButton && Running()) {
        // The second click of a double click is not a stop.
        if (m_started.isValid() && m_started.elapsed() < QApplication::doubleClickInterval())
            return;
        Stop();
        return;
    }
    m_started.start();
    Cancel();
    m_rowsShown = false;
    m_parts.tabs.SetCurrentPage(ResultPage::kIndex);
    if (m_parts.searchBar.AcrossSources()) {
        StartAllSources();
        return;
    }
    const FetchChoices choices = m_parts.choices.Choices();
    const ActiveSource source = m_parts.activeSource();

    m_done = false;
    m_parts.searchBar.ShowSearching(true);
    m_parts.showStatus(QStringLiteral("正在搜索…"));
    m_parts.results.ShowNote(QString());
    m_keyword = m_parts.searchBar.Keyword();
    const std::string keyword = ToGbk(m_keyword);
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path folder = m_parts.programFolder;
    m_task = StartGuiTask(m_workflows.tasks(), &m_parts.window, [this, keyword, source, choices, log,
                                                           folder](BackgroundTask &task, const GuiPost &post) {
        NovelFetcher fetcher;
        fetcher.SetCancelFlag(task.cancelFlag());
        PrepareFetcher(fetcher, source, folder);
        SearchOutcome outcome = FetchSearchPage(fetcher, source, keyword, choices, log);
        if (task.Cancelled())
            return;
        const std::vector<std::string> covers = outcome.covers;
        // The page the covers were shown on: where the search landed.
        const std::string searchPage =
            outcome.report.finalAddress.empty() ? outcome.address : outcome.report.finalAddress;
        post([this, outcome = std::move(outcome)] { ApplyOutcome(outcome); });
        // A few covers at a time; each still goes to the row at its
        // position, whichever comes first.
        CoverFetchQueue coverQueue(task.cancelFlag(), [this, &post](const CoverFetchQueue::Cover &cover,
                                                                     ByteBuffer picture) {
            post([this, cover, picture = std::move(picture)] {
                ShowResultCover(static_cast<int>(cover.position), cover.address, picture);
            });
        });
        coverQueue.Add(0, covers, searchPage, SiteRequestFor(source, folder));
        coverQueue.Finish();
        post([this] { Finish(); });
    });
    m_workflows.RefreshBusy();
}

void SearchHandler::ApplyOutcome(const SearchOutcome &outcome)
{
    // The debug window follows the stage log; with no search page to judge it
    // still shows the address that was asked for.
    // A site's own error page (an HTTP 404 with a body) that lists nothing
    // is a failed fetch, said as such, not an empty result.
    const bool errorPage = outcome.rows.empty() && outcome.fetchFailed();
    if (outcome.verdict == SearchVerdict::Ok && !errorPage) {
        FillResultRows(outcome.rows);
        m_rowsShown = true;
        m_shownKeyword = m_keyword;
        m_parts.results.ShowNote(QString());
        // An expression that cannot run would otherwise look like a site that
        // lists nothing.
        if (outcome.rows.empty() && !outcome.searchListError.empty()) {
            Finish();
            const QString message = QStringLiteral("「搜索列表」表达式无法运行：") +
                                    QString::fromStdString(outcome.searchListError);
            m_parts.showStatus(QStringLiteral("搜索失败：") + message);
            MessageBox::Show(&m_parts.window, message);
            return;
        }
        m_parts.showStatus(QStringLiteral("搜索完成：%1 部作品").arg(outcome.rows.size()));
        return;
    }
    Finish();
    // A fetch that failed is named; the old advice about the choices is for
    // a page that came back and said nothing.
    const QString message = outcome.fetchFailed() ? QString::fromStdString(FetchFailedMessageZh(outcome.report))
                                                  : FromGbk(SearchVerdictMessage(outcome.verdict));
    m_parts.showStatus(QStringLiteral("搜索失败：") + message);
    if (m_parts.results.RowCount() > 0)
        m_parts.results.ShowNote(QStringLiteral("这次搜索没有结果，列表中是上一次搜索「%1」的结果").arg(m_shownKeyword));
    MessageBox::Show(&m_parts.window, message);
}

void SearchHandler::FillResultRows(const std::vector<SearchRow> &rows)
{
    std::vector<ResultRow> shown;
    shown.reserve(rows.size());
    for (const SearchRow &row : rows)
        shown.push_back({row.name, row.address, {}, {}, {}});
    m_parts.results.SetRows(shown);
}

void SearchHandler::ShowResultCover(int index, const std::string &coverAddress, const std::string &pictureBytes)
{
    ShowCoverOnRow(index, coverAddress, pictureBytes);
}

void SearchHandler::ShowCoverOnRow(int row, const std::string &coverAddress, const std::string &pictureBytes)
{
    QLabel *surface = &m_parts.coverSurface;
    ShowPicture(surface, pictureBytes);
    // A capture that fails still takes its place, so that every later row
    // keeps its own cover.
    const QPixmap image = MaskedByTopLeftColour(CaptureWindowBitmap(surface));
    m_parts.results.ShowCover(row, image.isNull() ? QIcon() : QIcon(image), coverAddress);
}

QByteArray SearchHandler::CaptureWindowBitmap(QWidget *widget)
{
    if (widget == nullptr || widget->size().isEmpty())
        return {};
    // Drawn at the box's own size in pixels whatever the screen's scale, so
    // every cover in the list is 100 × 132 like the box.
    QImage image(widget->size(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(1.0);
    image.fill(Qt::white);
    widget->render(&image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return {};
    return bytes;
}
