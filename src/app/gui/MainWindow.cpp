#include "MainWindow.h"

#include "app/ActiveSourceConfig.h"
#include "diagnostics/gui/AboutWindow.h"
#include "diagnostics/gui/DebugWindow.h"
#include "diagnostics/gui/SourceTestHandler.h"
#include "novel/gui/ExportHandler.h"
#include "app/gui/ShelfAssembly.h"
#include "novel/gui/ReaderWindow.h"
#include "novel/gui/WorkflowSet.h"
#include "platform/gui/QtText.h"
#include "platform/gui/TabControl.h"
#include "sources/SourceStore.h"

#include "platform/gui/WindowSettings.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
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

QPushButton *NewButton(const QString &objectName, const QString &text)
{
    return Named(new QPushButton(text), objectName);
}

// Labels show texts that come from sources and web pages: never let Qt take
// such a text for rich text and draw its markup.
QLabel *NewLabel(const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return Named(label, objectName);
}

// A choice group: a frame holding a caption label and its radio buttons,
// which exclude each other because they share the frame as parent.
QGroupBox *NewChoiceGroup(const QString &objectName, const QString &captionName, const QString &caption)
{
    auto *group = Named(new QGroupBox, objectName);
    // The buttons stand close together; keep each caption near its circle.
    group->setStyleSheet(QStringLiteral("QRadioButton { spacing: 3px; }"));
    auto *row = new QHBoxLayout(group);
    // Tight: the three groups, 调试 and the source name share one row that
    // must fit a 640-pixel-wide window (a 1280 screen at scale 2).
    row->setContentsMargins(4, 1, 3, 1);
    row->setSpacing(4);
    row->addWidget(NewLabel(captionName, caption));
    return group;
}

QRadioButton *AddRadio(QGroupBox *group, const QString &objectName, const QString &text)
{
    auto *radio = Named(new QRadioButton(text, group), objectName);
    group->layout()->addWidget(radio);
    return radio;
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
    , m_tabs(Named(new TabControl, QStringLiteral("高级选择夹1")))
    , m_resultPage(*m_tabs)
    , m_workPage(*m_tabs)
    , m_instructionsPage(*m_tabs)
{
    setObjectName(QStringLiteral("窗口_启动窗口"));
    setWindowTitle(QStringLiteral("Quillora v1.2"));
    setCentralWidget(m_client);
    auto *column = new QVBoxLayout(m_client);
    column->setContentsMargins(4, 4, 4, 2);
    column->setSpacing(4);
    BuildSearchRow(column);
    BuildChoiceGroups(column);
    column->addWidget(m_tabs, 1);
    BuildStatusBar();
    BuildMenu();
    m_workflows = std::make_unique<WorkflowSet>(*this);
    ExportHandler::Install(*this);
    ShelfAssembly::Install(*this);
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

void MainWindow::BuildSearchRow(QBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    m_searchButton = NewButton(QStringLiteral("按钮_搜索"), QStringLiteral("作品搜索"));
    m_searchBox = Named(new QLineEdit(QStringLiteral("Torva")), QStringLiteral("编辑框_搜索框"));
    m_searchBox->installEventFilter(this);
    m_searchBox->setClearButtonEnabled(true);
    m_sourceButton = NewButton(QStringLiteral("按钮1"), QStringLiteral("书源管理"));
    for (QWidget *tall : std::initializer_list<QWidget *>{m_searchButton, m_searchBox, m_sourceButton})
        tall->setMinimumHeight(32);
    m_searchButton->setMinimumWidth(96);
    m_sourceButton->setMinimumWidth(96);
    m_searchBox->setToolTip(QStringLiteral("作品名称（Ctrl+F）"));
    // The active source's name stands beside the button that changes it;
    // a long name is cut rather than pushing the row off the screen, and its
    // tooltip shows it whole.
    m_sourceName = NewLabel(QStringLiteral("透明标签_选择网站"), QStringLiteral("纵横中文网"));
    m_sourceName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_sourceName->setMinimumWidth(48);
    m_sourceName->setMaximumWidth(160);
    m_sourceName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_searchButton);
    // Searches every source at once; the rows then name their source.
    m_allSources = new QCheckBox(QStringLiteral("全部书源"), this);
    m_allSources->setObjectName(QStringLiteral("选择框_全部书源"));
    m_allSources->setToolTip(QStringLiteral("同时搜索全部书源，每个书源用自己的选项"));
    // On a small scaled screen it gives up width before the window outgrows it.
    m_allSources->setMinimumWidth(24);
    row->addWidget(m_allSources);
    row->addWidget(m_searchBox, 1);
    row->addWidget(m_sourceName);
    row->addWidget(m_sourceButton);
    column->addLayout(row);
}

void MainWindow::BuildChoiceGroups(QBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(3);
    QGroupBox *encoding = NewChoiceGroup(QStringLiteral("分组框1"), QStringLiteral("透明标签2"), QStringLiteral("URL加密"));
    m_keywordUtf8 = AddRadio(encoding, QStringLiteral("单选框_UTF8"), QStringLiteral("UTF8"));
    m_keywordEscape = AddRadio(encoding, QStringLiteral("单选框_USC2"), QStringLiteral("USC2"));
    m_keywordUtf8->setChecked(true);

    QGroupBox *fetch = NewChoiceGroup(QStringLiteral("分组框2"), QStringLiteral("透明标签1"), QStringLiteral("取码"));
    m_fetchMode[0] = AddRadio(fetch, QStringLiteral("单选框_模式1"), QStringLiteral("模1"));
    m_fetchMode[1] = AddRadio(fetch, QStringLiteral("单选框_模式2"), QStringLiteral("模2"));
    m_fetchMode[2] = AddRadio(fetch, QStringLiteral("单选框_模式3"), QStringLiteral("模3"));
    m_fetchMode[1]->setChecked(true);

    QGroupBox *transcode = NewChoiceGroup(QStringLiteral("分组框3"), QStringLiteral("透明标签3"), QStringLiteral("转码"));
    m_transcodeDefault = AddRadio(transcode, QStringLiteral("单选框_编码普通"), QStringLiteral("默认"));
    m_transcodeUtf8 = AddRadio(transcode, QStringLiteral("单选框_编码utf8"), QStringLiteral("UTF8"));
    m_transcodeGbk = AddRadio(transcode, QStringLiteral("单选框_编码GBK"), QStringLiteral("GBK"));
    m_transcodeAuto = AddRadio(transcode, QStringLiteral("单选框_自动"), QStringLiteral("自动"));
    m_transcodeGbk->setChecked(true);
    m_choiceGroups = {encoding, fetch, transcode};

    m_debugButton = NewButton(QStringLiteral("按钮2"), QStringLiteral("调试"));
    m_debugButton->setMinimumWidth(48);
    for (QWidget *widget : std::initializer_list<QWidget *>{encoding, fetch, transcode})
        row->addWidget(widget);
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
    m_resultPage.resultList()->installEventFilter(this);
    m_workPage.chapterList()->installEventFilter(this);
}

void MainWindow::SetTabOrder()
{
    // The window's reading order: the search row from the left, the
    // choices, 调试, then the tabs and the page they show.
    const QWidget *order[] = {m_searchButton, m_allSources,     m_searchBox,    m_sourceButton,
                              m_keywordUtf8,  m_keywordEscape, m_fetchMode[0], m_fetchMode[1],
                              m_fetchMode[2], m_transcodeDefault, m_transcodeUtf8, m_transcodeGbk,
                              m_transcodeAuto, m_debugButton,  m_tabs,         m_resultPage.resultList()};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(const_cast<QWidget *>(order[i - 1]), const_cast<QWidget *>(order[i]));
}

void MainWindow::FocusKeyword()
{
    m_searchBox->setFocus(Qt::ShortcutFocusReason);
    m_searchBox->selectAll();
}

void MainWindow::RestoreState()
{
    WindowSettings settings(m_programFolder);
    settings.RestoreWindow(this, kSettingsKey, kDefaultSize);
    const QVariant keyword = settings.Value(QStringLiteral("Search/keyword"));
    if (keyword.isValid())
        m_searchBox->setText(keyword.toString());
    // Each group remembers its checked button by object name, so a button
    // added to a group later is remembered without more code.
    for (QGroupBox *group : m_choiceGroups) {
        const QString checked = settings.Value(QStringLiteral("Choices/") + group->objectName()).toString();
        if (auto *radio = group->findChild<QRadioButton *>(checked); radio != nullptr && !checked.isEmpty())
            radio->setChecked(true);
    }
}

void MainWindow::SaveState()
{
    WindowSettings settings(m_programFolder);
    settings.SaveWindow(this, kSettingsKey);
    settings.SetValue(QStringLiteral("Search/keyword"), m_searchBox->text());
    for (QGroupBox *group : m_choiceGroups) {
        for (QRadioButton *radio : group->findChildren<QRadioButton *>()) {
            if (radio->isChecked())
                settings.SetValue(QStringLiteral("Choices/") + group->objectName(), radio->objectName());
        }
    }
}

void MainWindow::ApplyChoices(const FetchChoices &choices)
{
    (choices.keywordForm == KeywordForm::Escape ? m_keywordEscape : m_keywordUtf8)->setChecked(true);
    switch (choices.fetchMode) {
    case FetchMode::SingleRead: m_fetchMode[0]->setChecked(true); break;
    case FetchMode::Http10: m_fetchMode[1]->setChecked(true); break;
    case FetchMode::Browser: m_fetchMode[2]->setChecked(true); break;
    }
    switch (choices.transcoding) {
    case Transcoding::Utf8: m_transcodeUtf8->setChecked(true); break;
    case Transcoding::Gbk: m_transcodeGbk->setChecked(true); break;
    case Transcoding::Default: m_transcodeDefault->setChecked(true); break;
    case Transcoding::Auto: m_transcodeAuto->setChecked(true); break;
    }
}

void MainWindow::ConnectHandlers()
{
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::OnSearchClicked);
    connect(m_sourceButton, &QPushButton::clicked, this, &MainWindow::OnSourceManagerClicked);
    connect(m_debugButton, &QPushButton::clicked, this, &MainWindow::OnDebugClicked);
    connect(m_resultPage.resultList(), &QTreeWidget::itemClicked, this, &MainWindow::OnWorkChosen);
    connect(m_workPage.chapterList(), &QTreeWidget::itemDoubleClicked, this, &MainWindow::OnChapterDoubleClicked);
    connect(m_workPage.selectAll(), &QCheckBox::clicked, this, &MainWindow::OnSelectAllClicked);
    connect(m_workPage.downloadButton(), &QPushButton::clicked, this, &MainWindow::OnDownloadClicked);
    connect(m_workPage.openFolderButton(), &QPushButton::clicked, this, &MainWindow::OnOpenFolderClicked);
    connect(m_workPage.stopButton(), &QPushButton::clicked, this, &MainWindow::OnStopDownloadClicked);
    connect(m_workPage.settingsButton(), &QPushButton::clicked, this, &MainWindow::OnDownloadSettingsClicked);
}

void MainWindow::OnMainWindowCreated()
{
    m_workPage.selectAll()->setEnabled(false);
    m_tabs->SetPageEnabled(WorkPage::kIndex, false);
    m_tabs->SetCurrentPage(ResultPage::kIndex);
    m_searchBox->setFocus();
    ActiveSource source = LoadActiveSource(m_programFolder);
    SourceStore store;
    if (store.Open(m_programFolder / SourceStore::kFileName, SourceStore::Mode::ReadOnly))
        source.extras = StoredExtras(store, source.name);
    SetActiveSource(source);
}

void MainWindow::SetActiveSource(const ActiveSource &source)
{
    m_activeSource = source;
    m_sourceName->setText(FromGbk(source.name));
    m_sourceName->setToolTip(m_sourceName->text());
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_searchBox && event->type() == QEvent::KeyPress)
        OnSearchKey(KeyCodeOf(*static_cast<QKeyEvent *>(event)));
    // Enter on a row does what a click on a result or a double-click on a
    // chapter does.
    if (watched == m_resultPage.resultList() && IsEnter(event) && m_resultPage.resultList()->currentItem() != nullptr) {
        OnWorkChosen();
        return true;
    }
    if (watched == m_workPage.chapterList() && IsEnter(event) && m_workPage.chapterList()->currentItem() != nullptr) {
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
    m_debugWindow->testKeyword()->setText(m_searchBox->text());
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
