#include "MainWindow.h"

#include "app/ActiveSourceConfig.h"
#include "app/gui/ShelfAssembly.h"
#include "diagnostics/gui/AboutWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "diagnostics/gui/SourceTestHandler.h"
#include "novel/gui/ExportHandler.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "platform/gui/WindowSettings.h"
#include "sources/SourceStore.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kEnterKey = 13;

// The layout's size at scale 1: the window as it was first drawn.
constexpr QSize kDefaultSize(729, 497);
const QString kSettingsKey = QStringLiteral("MainWindow");

template <typename Widget>
Widget *Named(Widget *widget, const QString &objectName)
{
    widget->setObjectName(objectName);
    return widget;
}

// Labels show texts that come from sources and web pages: never let Qt take
// such a text for rich text and draw its markup.
QLabel *NewLabel(const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return Named(label, objectName);
}

int KeyCodeOf(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter ? kEnterKey : event.key();
}

bool IsEnter(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

MainWindow::MainWindow(std::filesystem::path programFolder, PlatformHooks &hooks, QWidget *parent)
    : QMainWindow(parent)
    , m_programFolder(std::move(programFolder))
    , m_hooks(hooks)
    , m_client(new QWidget(this))
    , m_searchBar(new SearchBar)
    , m_choices(new WindowChoices)
    , m_tabs(Named(new TabControl, QStringLiteral("高级选择夹1")))
    , m_resultPage(new ResultPage)
    , m_workPage(new WorkPage)
{
    setObjectName(QStringLiteral("窗口_启动窗口"));
    setWindowTitle(QStringLiteral("Quillora v1.2"));
    setCentralWidget(m_client);
    auto *column = new QVBoxLayout(m_client);
    column->setContentsMargins(4, 4, 4, 2);
    column->setSpacing(4);
    column->addWidget(m_searchBar);
    m_searchBar->searchBox()->installEventFilter(this);
    BuildChoiceRow(column);
    m_tabs->addTab(m_resultPage, QStringLiteral(" 搜索作品  "));
    m_tabs->addTab(m_workPage, QStringLiteral("  作品详情 "));
    m_instructionsPage = std::make_unique<InstructionsPage>(*m_tabs);
    column->addWidget(m_tabs, 1);
    BuildStatusBar();
    BuildMenu();
    MakeParts();
    m_workflows = std::make_unique<WorkflowSet>(*m_parts);
    ExportHandler::Install(*m_parts, *m_workflows);
    ShelfAssembly::Install(*this, *m_parts, *m_workflows, [this] { OnWorkChosen(); });
    BuildShortcuts();
    ConnectHandlers();
    SetTabOrder();
    RestoreState();
    OnMainWindowCreated();
}

MainWindow::~MainWindow()
{
    // Every task ends before the controls it reports to go away.
    m_workflows.reset();
    delete m_debugWindow.data();
    delete m_reader.data();
}

DebugWindow *MainWindow::debugWindow() const
{
    return m_debugWindow.data();
}

void MainWindow::BuildChoiceRow(QBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(3);
    m_debugButton = Named(new QPushButton(QStringLiteral("调试")), QStringLiteral("按钮2"));
    m_debugButton->setMinimumWidth(48);
    row->addWidget(m_choices);
    row->addStretch(1);
    row->addWidget(m_debugButton);
    column->addLayout(row);

    // Only a drawing surface for the result list's covers: the search shows
    // each cover here and captures it, so it stays hidden and out of the
    // layout, at the size every cover in the list has.
    m_coverSurface = NewLabel(QStringLiteral("图片框5"), QString());
    m_coverSurface->setParent(m_client);
    m_coverSurface->setGeometry(544, 136, 100, 132);
    m_coverSurface->setScaledContents(true);
    m_coverSurface->hide();
}

void MainWindow::MakeParts()
{
    m_parts = std::make_unique<WindowParts>(WindowParts{
        *this,
        m_programFolder,
        m_hooks,
        *m_searchBar,
        *m_choices,
        *m_tabs,
        *m_resultPage,
        *m_workPage,
        *m_coverSurface,
        [this]() -> const ActiveSource & { return m_activeSource; },
        [this](const QString &text) { ShowStatus(text); },
        [this](bool busy) {
            if (busy)
                setCursor(Qt::BusyCursor);
            else
                unsetCursor();
            m_busyIndicator->setVisible(busy);
        },
        [this] { return debugWindow(); },
        [this](const ReaderPage &page) {
            ShowReader(page);
            return reader();
        },
    });
}

void MainWindow::BuildStatusBar()
{
    m_statusBar = Named(new QStatusBar, QStringLiteral("状态条1"));
    setStatusBar(m_statusBar);
    // What the window is doing, then what the last search, load or download
    // ended with; the whole line is in the tooltip when the bar cuts it.
    m_statusText = NewLabel(QStringLiteral("状态条1_状态"), QStringLiteral("就绪"));
    m_statusText->setMinimumWidth(1);
    m_statusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusBar->addWidget(m_statusText, 1);
    // Runs while a fetch is on its way, so a slow site shows as slow, not
    // as a hung window.
    m_busyIndicator = new QProgressBar;
    m_busyIndicator->setObjectName(QStringLiteral("进度_忙碌"));
    m_busyIndicator->setRange(0, 0);
    m_busyIndicator->setMaximumSize(80, 14);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->hide();
    m_statusBar->addPermanentWidget(m_busyIndicator);
}

void MainWindow::BuildMenu()
{
    QMenu *about = menuBar()->addMenu(QStringLiteral("关于作者"));
    about->setObjectName(QStringLiteral("菜单_关于作者"));
    QAction *author = about->addAction(QStringLiteral("作者"));
    author->setObjectName(QStringLiteral("菜单_作者"));
    connect(author, &QAction::triggered, this, &MainWindow::OnAboutSelected);
}

void MainWindow::BuildShortcuts()
{
    // Ctrl+F (or Alt+S) goes to the keyword with its text selected, ready
    // for a new title.
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::ALT | Qt::Key_S)}) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &MainWindow::FocusKeyword);
    }
    auto *cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    cancel->setObjectName(QStringLiteral("快捷键_取消"));
    connect(cancel, &QShortcut::activated, this, &MainWindow::CancelRunningFetch);
    m_resultPage->resultList()->installEventFilter(this);
    m_workPage->chapterList()->installEventFilter(this);
}

void MainWindow::SetTabOrder()
{
    // The window's reading order: the search row from the left, the
    // choices, 调试, then the tabs and the page they show.
    std::vector<QWidget *> order = {searchButton(), allSourcesBox(), searchBox(), sourceManagerButton()};
    for (QRadioButton *radio : m_choices->buttons())
        order.push_back(radio);
    for (QWidget *widget : std::initializer_list<QWidget *>{m_debugButton, m_tabs, m_resultPage->resultList()})
        order.push_back(widget);
    for (size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void MainWindow::FocusKeyword()
{
    m_searchBar->FocusKeyword(true);
}

void MainWindow::RestoreState()
{
    WindowSettings settings(m_programFolder);
    settings.RestoreWindow(this, kSettingsKey, kDefaultSize);
    const QVariant keyword = settings.Value(QStringLiteral("Search/keyword"));
    if (keyword.isValid())
        searchBox()->setText(keyword.toString());
    m_choices->Restore(settings);
}

void MainWindow::SaveState()
{
    WindowSettings settings(m_programFolder);
    settings.SaveWindow(this, kSettingsKey);
    settings.SetValue(QStringLiteral("Search/keyword"), searchBox()->text());
    m_choices->Save(settings);
}

void MainWindow::ConnectHandlers()
{
    connect(searchButton(), &QPushButton::clicked, this, &MainWindow::OnSearchClicked);
    connect(sourceManagerButton(), &QPushButton::clicked, this, &MainWindow::OnSourceManagerClicked);
    connect(m_debugButton, &QPushButton::clicked, this, &MainWindow::OnDebugClicked);
    connect(m_resultPage->resultList(), &QTreeWidget::itemClicked, this, &MainWindow::OnWorkChosen);
    connect(m_workPage->chapterList(), &QTreeWidget::itemDoubleClicked, this, &MainWindow::OnChapterDoubleClicked);
    connect(m_workPage->selectAll(), &QCheckBox::clicked, this, &MainWindow::OnSelectAllClicked);
    connect(m_workPage->downloadButton(), &QPushButton::clicked, this, &MainWindow::OnDownloadClicked);
    connect(m_workPage->openFolderButton(), &QPushButton::clicked, this, &MainWindow::OnOpenFolderClicked);
    connect(m_workPage->stopButton(), &QPushButton::clicked, this, &MainWindow::OnStopDownloadClicked);
    connect(m_workPage->settingsButton(), &QPushButton::clicked, this, &MainWindow::OnDownloadSettingsClicked);
}

void MainWindow::OnMainWindowCreated()
{
    m_workPage->selectAll()->setEnabled(false);
    m_tabs->SetPageEnabled(WorkPage::kIndex, false);
    m_tabs->SetCurrentPage(ResultPage::kIndex);
    m_searchBar->FocusKeyword(false);
    ActiveSource source = LoadActiveSource(m_programFolder);
    SourceStore store;
    if (store.Open(m_programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly))
        source.extras = StoredExtras(store, source.name);
    SetActiveSource(source);
}

void MainWindow::SetActiveSource(const ActiveSource &source)
{
    m_activeSource = source;
    m_searchBar->ShowSourceName(FromGbk(source.name));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == searchBox() && event->type() == QEvent::KeyPress)
        OnSearchKey(KeyCodeOf(*static_cast<QKeyEvent *>(event)));
    // Enter on a row does what a click on a result or a double-click on a
    // chapter does.
    if (watched == m_resultPage->resultList() && IsEnter(event) && m_resultPage->CurrentRow()) {
        OnWorkChosen();
        return true;
    }
    if (watched == m_workPage->chapterList() && IsEnter(event) && m_workPage->CurrentChapter() >= 0) {
        OnChapterDoubleClicked();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::OnSearchKey(int keyCode)
{
    if (keyCode == kEnterKey)
        OnSearchClicked();
}

void MainWindow::OnDebugClicked()
{
    if (m_debugWindow) {
        m_debugWindow->raise();
        m_debugWindow->activateWindow();
        return;
    }
    // No parent: the debug window is a window of its own that the user may
    // put anywhere, and it goes away with the main window's stop sequence.
    m_debugWindow = new DebugWindow(&m_workflows->stageLog());
    m_debugWindow->testKeyword()->setText(m_searchBar->Keyword());
    connect(m_debugWindow, &DebugWindow::TestRequested, this,
            [this](const QString &keyword) { m_workflows->sourceTest().StartWithActiveSource(keyword); });
    m_debugWindow->show();
}

void MainWindow::OnAboutSelected()
{
    AboutWindow about;
    about.exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    OnMainWindowClosing();
    event->accept();
}

void MainWindow::OnMainWindowClosing()
{
    if (m_closing)
        return;
    m_closing = true;
    SaveState();
    // Nothing in flight may write or show anything once the window is gone.
    m_workflows->CancelAll();
    if (m_reader)
        m_reader->close();
    delete m_reader.data();
    delete m_debugWindow.data();
    emit Closed();
}

void MainWindow::ShowStatus(const QString &text)
{
    // One line: a reason that spans lines still reads as one status.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_statusText->setText(line);
    m_statusText->setToolTip(line);
}

QString MainWindow::StatusText() const
{
    return m_statusText->text();
}

ReaderWindow *MainWindow::reader() const
{
    return m_reader.data();
}

void MainWindow::ShowReader(const ReaderPage &page)
{
    if (!m_reader) {
        // A window of its own, beside the main window; it goes away with
        // the main window's stop sequence.
        m_reader = new ReaderWindow(m_programFolder);
        m_reader->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_reader, &ReaderWindow::ChapterRequested, this, &MainWindow::LoadChapterAt);
        if (!m_reader->placeRemembered())
            PlaceBeside(m_reader, this);
    }
    m_reader->ShowChapter(page);
    m_reader->show();
    m_reader->raise();
    m_reader->activateWindow();
}
