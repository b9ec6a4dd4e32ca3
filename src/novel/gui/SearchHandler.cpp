#include "SearchHandler.h"

#include "novel/SiteRequests.h"
#include "app/gui/MainWindow.h"
#include "novel/CoverFetchQueue.h"
#include "novel/NovelFetcher.h"
#include "novel/NovelWorkflow.h"
#include "novel/gui/WindowChoices.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/GuiTask.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"

#include <QApplication>
#include <QBitmap>
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

namespace {

constexpr int kCoverColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;
constexpr int kCoverAddressColumn = 3;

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

QString SearchCaption() { return QStringLiteral("作品搜索"); }
QString StopCaption() { return QStringLiteral("停止搜索"); }

} // namespace

SearchHandler::SearchHandler(MainWindow &window, WorkflowSet &workflows) : m_window(window), m_workflows(workflows)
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
    const int rows = m_window.resultPage().resultList()->topLevelItemCount();
    if (m_rowsShown) {
        m_window.ShowStatus(QStringLiteral("已取消搜索：列表中是已经收到的 %1 部作品").arg(rows));
        return;
    }
    m_window.ShowStatus(QStringLiteral("已取消搜索"));
    // The rows still there are an earlier search's: said so under them.
    if (rows > 0)
        m_window.resultPage().ShowNote(QStringLiteral("这次搜索已取消，列表中是上一次搜索「%1」的结果").arg(m_shownKeyword));
}

void SearchHandler::OnActiveSourceChanged()
{
    QTreeWidget *list = m_window.resultPage().resultList();
    const bool acrossSources = !list->isColumnHidden(ResultPage::kSourceColumn);
    if (acrossSources && !Running())
        return;
    if (!acrossSources || !m_rowsShown)
        Cancel();
    if (acrossSources)
        return;
    list->clear();
    m_window.resultPage().ShowNote(QString());
    m_window.ShowStatus(QStringLiteral("当前书源已换为「%1」").arg(m_window.sourceName()->text()));
}

void SearchHandler::Finish()
{
    m_done = true;
    m_window.searchButton()->setText(SearchCaption());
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
    m_window.tabs()->SetCurrentPage(ResultPage::kIndex);
    if (AllSourcesTicked()) {
        StartAllSources();
        return;
    }
    const FetchChoices choices = ReadFetchChoices(m_window);
    const ActiveSource source = m_window.activeSource();

    m_done = false;
    m_window.searchButton()->setText(StopCaption());
    m_window.ShowStatus(QStringLiteral("正在搜索…"));
    m_window.resultPage().ShowNote(QString());
    const std::string keyword = ToGbk(m_window.searchBox()->text());
    m_keyword = m_window.searchBox()->text();
    StageLog *log = &m_workflows.stageLog();
    const std::filesystem::path folder = m_window.programFolder();
    m_task = StartGuiTask(m_workflows.tasks(), &m_window, [this, keyword, source, choices, log,
                                                           folder](BackgroundTask &task, const GuiPost &post) {
        NovelFetcher fetcher;
        fetcher.SetCancelFlag(task.cancelFlag());
        PrepareFetcher(fetcher, source, folder);
        SearchOutcome outcome = RunSearch(fetcher, source, keyword, choices, log);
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
        m_window.resultPage().ShowNote(QString());
        // An expression that cannot run would otherwise look like a site that
        // lists nothing.
        if (outcome.rows.empty() && !outcome.searchListError.empty()) {
            Finish();
            const QString message = QStringLiteral("「搜索列表」表达式无法运行：") +
                                    QString::fromStdString(outcome.searchListError);
            m_window.ShowStatus(QStringLiteral("搜索失败：") + message);
            MessageBox::Show(&m_window, message);
            return;
        }
        m_window.ShowStatus(QStringLiteral("搜索完成：%1 部作品").arg(outcome.rows.size()));
        return;
    }
    Finish();
    // A fetch that failed is named; the old advice about the choices is for
    // a page that came back and said nothing.
    const QString message = outcome.fetchFailed() ? QString::fromStdString(FetchFailedMessageZh(outcome.report))
                                                  : FromGbk(SearchVerdictMessage(outcome.verdict));
    m_window.ShowStatus(QStringLiteral("搜索失败：") + message);
    if (m_window.resultPage().resultList()->topLevelItemCount() > 0)
        m_window.resultPage().ShowNote(QStringLiteral("这次搜索没有结果，列表中是上一次搜索「%1」的结果").arg(m_shownKeyword));
    MessageBox::Show(&m_window, message);
}

void SearchHandler::FillResultList(std::string_view pageText, std::string_view searchListExpression)
{
    FillResultRows(MakeResultRows(pageText, searchListExpression));
}

void SearchHandler::FillResultRows(const std::vector<SearchRow> &rows)
{
    QTreeWidget *list = m_window.resultPage().resultList();
    list->clear();
    list->setColumnHidden(ResultPage::kSourceColumn, true);
    QList<QTreeWidgetItem *> items;
    for (const SearchRow &row : rows) {
        auto *item = new QTreeWidgetItem;
        item->setText(kNameColumn, FromGbk(row.name));
        item->setText(kAddressColumn, FromGbk(row.address));
        items.append(item);
    }
    list->addTopLevelItems(items);
}

void SearchHandler::ShowResultCover(int index, const std::string &coverAddress, const std::string &pictureBytes)
{
    ShowCoverOnRow(m_window.resultPage().resultList()->topLevelItem(index), coverAddress, pictureBytes);
}

void SearchHandler::ShowCoverOnRow(QTreeWidgetItem *row, const std::string &coverAddress,
                                   const std::string &pictureBytes)
{
    if (row != nullptr)
        row->setText(kCoverAddressColumn, FromGbk(coverAddress));
    QLabel *surface = m_window.coverSurface();
    ShowPicture(surface, pictureBytes);
    // A capture that fails still takes its place, so that every later row
    // keeps its own cover.
    const QPixmap image = MaskedByTopLeftColour(CaptureWindowBitmap(surface));
    if (row != nullptr)
        row->setIcon(kCoverColumn, image.isNull() ? QIcon() : QIcon(image));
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
