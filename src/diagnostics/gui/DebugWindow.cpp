#include "DebugWindow.h"

#include "platform/gui/QtText.h"

#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// A page is shown whole up to this many characters. Laying out a multi-megabyte
// page (often one line without breaks) takes the text box minutes and freezes
// the window; the start of a page is what tells whether a source's choices fit.
constexpr qsizetype kMaxShownCharacters = 64 * 1024;

QLabel *NewLabel(QWidget *parent, const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // The hints are long sentences: on a narrow window they wrap instead of
    // widening it past the screen.
    label->setWordWrap(true);
    return label;
}

} // namespace

DebugWindow::DebugWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_address(new QLineEdit(QStringLiteral("*"), this))
    , m_pageText(new QPlainTextEdit(QStringLiteral("*"), this))
{
    setObjectName(QStringLiteral("窗口_调试"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quillora"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 8);
    layout->addWidget(NewLabel(this, QStringLiteral("透明标签1"),
                               QStringLiteral("搜索地址：检测小说官网搜索时，浏览器地址转换的网址是否一致，调整URL假加密即可；")));
    m_address->setObjectName(QStringLiteral("编辑框_调试搜索地址"));
    layout->addWidget(m_address);
    layout->addWidget(NewLabel(this, QStringLiteral("透明标签2"), QStringLiteral("取码及编码检测：")));
    m_pageText->setObjectName(QStringLiteral("编辑框_调试取码"));
    layout->addWidget(m_pageText, 1);
    layout->addWidget(NewLabel(this, QStringLiteral("透明标签3"),
                               QStringLiteral("检测内容：是否有乱码、是否有查询的作品名称，调整取码模式2或或者3；")));

    // Resizable, with the old size as the default; the page text takes the
    // extra room. On a small or scaled screen it opens inside the screen.
    setMinimumSize(320, 240);
    resize(613, 497);
    if (const QScreen *shown = screen()) {
        const QRect area = shown->availableGeometry();
        resize(size().boundedTo(area.size() - QSize(0, 40)).expandedTo(minimumSize()));
        move(area.topLeft() + QPoint(20, 20));
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void DebugWindow::ShowSearch(const std::string &address, const std::string &pageText)
{
    m_address->setText(FromGbk(address));
    QString text = FromGbk(pageText);
    if (text.size() > kMaxShownCharacters) {
        const qsizetype total = text.size();
        text.truncate(kMaxShownCharacters);
        text += QStringLiteral("\r\n……（页面共 %1 个字符，这里只显示前 %2 个）").arg(total).arg(kMaxShownCharacters);
    }
    m_pageText->setPlainText(text);
}

void DebugWindow::AddSourceNote(const QString &line)
{
    m_pageText->appendPlainText(line);
}
