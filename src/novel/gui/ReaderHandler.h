#pragma once

#include "novel/DownloadEngine.h"
#include "novel/gui/ReaderWindow.h"

#include <QMetaObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class BackgroundTask;
struct ChapterReadOutcome;
class WorkflowSet;
struct WindowParts;

// The chapter reader's fetches. A double-click in the chapter list opens
// that chapter and gives the reader the main window's work: its source, its
// name and its chapter list. The reader keeps that work while the main
// window loads others; its previous and next turn through its own list
// (OpenRow), until another chapter is opened from the main window. The
// chapter is fetched on a background task and its body picked with the
// expression of the source the work came from; a second request while one
// is on its way replaces it. A chapter saved in the work's folder is read
// from its file instead (SavedChapter.h), so a saved work reads offline.
// Where the reader stands (the chapter shown, and the place in it when the
// scrolling rests, the chapter is left or the window closes) is told to the
// place hook.
class ReaderHandler {
public:
    // A chapter the reader shows and the place in it (texts in the code page).
    struct Spot {
        std::filesystem::path workFolder; // where the work is (or would be) saved
        std::string chapterAddress;
        std::string chapterTitle;
        int row = -1;  // in the work's chapter list
        int place = 0; // ReaderWindow::place()
    };
    using PlaceHook = std::function<void(const Spot &)>;

    ReaderHandler(WindowParts &parts, WorkflowSet &workflows);
    ~ReaderHandler();

    void OnChapterDoubleClicked();
    // Row `row` of the reader's own work (previous, next).
    void OpenRow(int row);
    // Turns the reader to `work` (saved in `folder`) at `row`, scrolled to `place`.
    void OpenWork(DownloadWork work, std::filesystem::path folder, int row, int place);
    void SetPlaceHook(PlaceHook hook) { m_placeHook = std::move(hook); }
    void Cancel();
    bool Running() const;
    // The chapter opened last: its title from the request on, its text once
    // it has come and been shown.
    const ReaderPage &page() const { return m_page; }

private:
    void Open(int row);
    void ShowChapter(const ChapterReadOutcome &chapter, const std::filesystem::path &workFolder);
    void Finish();
    void TellPlace(int place);

    WindowParts &m_parts;
    WorkflowSet &m_workflows;
    std::shared_ptr<BackgroundTask> m_task;
    bool m_done = true;
    DownloadWork m_work; // the work the reader turns through
    int m_row = -1;      // the chapter's row in its list, -1 outside it
    ReaderPage m_page;   // the chapter on its way, or shown
    std::filesystem::path m_folder; // the work's folder when known; found from its names otherwise
    int m_place = 0;     // where the next chapter shown opens
    std::optional<Spot> m_shown;
    PlaceHook m_placeHook;
    QPointer<ReaderWindow> m_reader; // the reader the chapters were shown in
    QMetaObject::Connection m_placeConnection;
};
