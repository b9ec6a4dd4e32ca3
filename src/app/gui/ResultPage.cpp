#include "ResultPage.h"

#include "platform/gui/ListViews.h"
#include "platform/gui/TabControl.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

ResultPage::ResultPage(TabControl &tabs)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page_搜索作品"));
    tabs.addTab(page, QStringLiteral(" 搜索作品  "));

    m_resultList = NewListView(QStringLiteral("超级列表框_搜列表"));
    AddListColumns(m_resultList, {{QStringLiteral("     封面"), 100},
                                  {QStringLiteral("作品名称"), 610},
                                  {QStringLiteral("作品链接"), 0},
                                  {QStringLiteral("主图链接"), 0},
                                  {QStringLiteral("书源"), 100}});
    // The source column shows only after a search over every source.
    m_resultList->setColumnHidden(kSourceColumn, true);
    // Column 0 shows the covers, drawn at the cover surface's size.
    m_resultList->setIconSize(QSize(100, 132));
    // The name takes whatever width the window has.
    m_resultList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_resultList->setToolTip(QStringLiteral("单击或回车打开作品"));

    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("标签_结果说明"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Two lines at most: a long list goes on in the tooltip, one source a line.
    m_note->setMaximumHeight(m_note->fontMetrics().lineSpacing() * 2 + 4);
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    m_note->hide();

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_resultList);
    layout->addWidget(m_note);
}

void ResultPage::ShowNote(const QString &text, const QString &toolTip) const
{
    m_note->setText(text);
    m_note->setToolTip(toolTip.isEmpty() ? text : toolTip);
    m_note->setVisible(!text.isEmpty());
}
