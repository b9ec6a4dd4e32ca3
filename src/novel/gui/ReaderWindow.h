#pragma once

#include <QDialog>

#include <filesystem>
#include <string>

class QPushButton;
class QTimer;
class QTextEdit;

// One chapter as the reader shows it (texts in the code page): its place in
// the work's chapter list (-1: a chapter outside the list) and the list's length.
struct ReaderPage {
    std::string workName;
    std::string chapterTitle;
    std::string chapterText;
    int row = -1;
    int rowCount = 0;
    int place = 0; // the character of the shown text to bring to the top (where the reader stopped)
};

// The chapter reader: a window of its own, resizable and not modal, showing
// the title line "《work》  chapter" and the chapter's text below it. It stays open while the user goes on: the previous
// and next buttons (and ←/→, PageUp at the top, PageDown at the end) ask for
// the chapter at another row of the chapter list through ChapterRequested;
// whoever fetches it shows it here with ShowChapter. The font size (Ctrl+=,
// Ctrl+-) and the window's place and size are remembered in the program
// folder's settings. Where the reader stands in a chapter (the character at
// the top of the view) is told through PlaceChanged once the scrolling has
// rested for a moment and when the window closes.
class ReaderWindow : public QDialog {
    Q_OBJECT

public:
    explicit ReaderWindow(const std::filesystem::path &programFolder, QWidget *parent = nullptr);
    ~ReaderWindow() override;

    // Previous and next are enabled where the page's list has a row.
    void ShowChapter(const ReaderPage &page);

    QTextEdit *textBox() const { return m_text; } // 超级编辑框1
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    int row() const { return m_row; }
    // False on a first start: the opener then places it beside itself.
    bool placeRemembered() const { return m_placeRemembered; }
    int fontSize() const;
    // The character of the shown text at the top of the view.
    int place() const;

signals:
    void ChapterRequested(int row);
    void PlaceChanged(int place);

public slots:
    void ShowPrevious();
    void ShowNext();
    void GrowFont();
    void ShrinkFont();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void SetFontSize(int points);
    void FitTextColumn();
    void ScrollToPlace(int place);

    std::filesystem::path m_programFolder;
    QTextEdit *m_text;
    QPushButton *m_previous;
    QPushButton *m_next;
    QPushButton *m_smaller;
    QPushButton *m_larger;
    QTimer *m_placeTimer;
    int m_row = -1;
    int m_rowCount = 0;
    int m_shownCount = 0; // chapters shown so far
    bool m_placeRemembered = false;
};
