// The main window's handlers that start a workflow. Each counts its run and
// hands over to the workflow that owns the work; the workflows live as long
// as the window, since their fetches come back later.

#include "MainWindow.h"

#include "diagnostics/gui/SourceTestDialog.h"
#include "novel/gui/DownloadHandler.h"
#include "novel/gui/ReaderHandler.h"
#include "novel/gui/SearchHandler.h"
#include "novel/gui/WorkDetailsHandler.h"
#include "novel/gui/WorkflowSet.h"
#include "sources/gui/SourceManagerWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void MainWindow::OnSearchClicked()
{
    CountRun(Handler::Search);
    // The button stops a search it started; Enter always starts anew.
    m_workflows->search().OnSearchClicked(sender() == searchButton());
}

void MainWindow::OnSourceManagerClicked()
{
    CountRun(Handler::SourceManager);
    // A source chosen with choices of its own switches the radio buttons; one
    // without gets the window's initial ones.
    auto addTest = [this](SourceManagerWindow &manager) {
        AddSourceTestButton(manager, m_workflows->sourceTest(), m_searchBar->Keyword());
    };
    const ActiveSource before = m_activeSource;
    const QString nameBefore = m_searchBar->SourceName();
    const auto activate = [this](const ActiveSource &source) { SetActiveSource(source); };
    if (const std::optional<SourceChoices> chosen =
            SourceManagerWindow::Run(m_programFolder, nameBefore, activate, nullptr, addTest))
        ApplyChoices(ToFetchChoices(*chosen));
    // Rows found with another source (or another version of it) are not
    // this one's.
    if (!(m_activeSource == before) || m_searchBar->SourceName() != nameBefore)
        m_workflows->search().OnActiveSourceChanged();
}

void MainWindow::OnWorkChosen()
{
    CountRun(Handler::WorkChosen);
    m_workflows->workDetails().OnWorkChosen();
}

void MainWindow::OnChapterDoubleClicked()
{
    CountRun(Handler::ChapterDoubleClicked);
    m_workflows->reader().OnChapterDoubleClicked();
}

void MainWindow::LoadChapterAt(int row)
{
    m_workflows->reader().OpenRow(row);
}

void MainWindow::OnSelectAllClicked()
{
    CountRun(Handler::SelectAll);
    m_workflows->download().OnSelectAllClicked();
}

void MainWindow::OnDownloadClicked()
{
    CountRun(Handler::Download);
    m_workflows->download().OnDownloadClicked();
}

void MainWindow::OnOpenFolderClicked()
{
    CountRun(Handler::OpenFolder);
    m_workflows->download().OnOpenFolderClicked();
}

void MainWindow::OnStopDownloadClicked()
{
    m_workflows->download().OnStopClicked();
}

void MainWindow::OnDownloadSettingsClicked()
{
    m_workflows->download().OnSettingsClicked();
}

void MainWindow::CancelRunningFetch()
{
    m_workflows->CancelRunningFetch();
}

bool MainWindow::FetchRunning() const
{
    return m_workflows->FetchRunning();
}
