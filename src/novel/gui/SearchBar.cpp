#include "SearchBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SearchBar::SearchBar(QWidget *parent) : QWidget(parent)
{
    m_searchButton = new QPushButton(QStringLiteral("作品搜索"));
    m_searchButton->setObjectName(QStringLiteral("按钮_搜索"));
    m_searchBox = new QLineEdit(QStringLiteral("Torva"));
    m_searchBox->setObjectName(QStringLiteral("编辑框_搜索框"));
    m_searchBox->setClearButtonEnabled(true);
    m_sourceButton = new QPushButton(QStringLiteral("书源管理"));
    m_sourceButton->setObjectName(QStringLiteral("按钮1"));
    for (QWidget *tall : std::initializer_list<QWidget *>{m_searchButton, m_searchBox, m_sourceButton})
        tall->setMinimumHeight(32);
    m_searchButton->setMinimumWidth(96);
    m_sourceButton->setMinimumWidth(96);
    m_searchBox->setToolTip(QStringLiteral("作品名称（Ctrl+F）"));
    // The active source's name stands beside the button that changes it;
    // a long name is cut rather than pushing the row off the screen, and its
    // tooltip shows it whole. Source names come from files: plain text only.
    m_sourceName = new QLabel(QStringLiteral("纵横中文网"));
    m_sourceName->setObjectName(QStringLiteral("透明标签_选择网站"));
    m_sourceName->setTextFormat(Qt::PlainText);
    m_sourceName->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_sourceName->setMinimumWidth(48);
    m_sourceName->setMaximumWidth(160);
    m_sourceName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Searches every source at once; the rows then name their source.
    m_allSources = new QCheckBox(QStringLiteral("全部书源"));
    m_allSources->setObjectName(QStringLiteral("选择框_全部书源"));
    m_allSources->setToolTip(QStringLiteral("同时搜索全部书源，每个书源用自己的选项"));
    // On a small scaled screen it gives up width before the window outgrows it.
    m_allSources->setMinimumWidth(24);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_searchButton);
    row->addWidget(m_allSources);
    row->addWidget(m_searchBox, 1);
    row->addWidget(m_sourceName);
    row->addWidget(m_sourceButton);
}

QString SearchBar::Keyword() const
{
    return m_searchBox->text();
}

bool SearchBar::AcrossSources() const
{
    return m_allSources->isChecked();
}

void SearchBar::ShowSearching(bool searching)
{
    m_searchButton->setText(searching ? QStringLiteral("停止搜索") : QStringLiteral("作品搜索"));
}

QString SearchBar::SourceName() const
{
    return m_sourceName->text();
}

void SearchBar::ShowSourceName(const QString &name)
{
    m_sourceName->setText(name);
    m_sourceName->setToolTip(name);
}

void SearchBar::FocusKeyword(bool selectText)
{
    if (!selectText) {
        m_searchBox->setFocus();
        return;
    }
    m_searchBox->setFocus(Qt::ShortcutFocusReason);
    m_searchBox->selectAll();
}
