#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The main window's search row: 作品搜索 (停止搜索 while a search runs),
// 全部书源, the keyword, the active source's name and 书源管理.
class SearchBar : public QWidget {
    Q_OBJECT

public:
    explicit SearchBar(QWidget *parent = nullptr);

    QPushButton *searchButton() const { return m_searchButton; }        // 按钮_搜索
    QLineEdit *searchBox() const { return m_searchBox; }                // 编辑框_搜索框
    QPushButton *sourceManagerButton() const { return m_sourceButton; } // 按钮1
    QCheckBox *allSourcesBox() const { return m_allSources; }           // 选择框_全部书源
    QLabel *sourceName() const { return m_sourceName; }                 // 透明标签_选择网站

    QString Keyword() const;
    // 全部书源 is ticked: a search covers every source.
    bool AcrossSources() const;
    // The button's caption: 停止搜索 while a search runs, 作品搜索 otherwise.
    void ShowSearching(bool searching);
    // The active source's name; a long one is cut, its tooltip shows it whole.
    QString SourceName() const;
    void ShowSourceName(const QString &name);
    // The keyword box takes the focus, its text selected when `selectText`.
    void FocusKeyword(bool selectText);

private:
    QPushButton *m_searchButton;
    QCheckBox *m_allSources;
    QLineEdit *m_searchBox;
    QLabel *m_sourceName;
    QPushButton *m_sourceButton;
};
