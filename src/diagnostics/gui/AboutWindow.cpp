#include "AboutWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

// The picture lives in the GUI library's resources; a static library's
// resources are only linked in when something names them. (Outside any
// namespace: the macro declares the resource's global initialiser.)
static void LoadResources()
{
    Q_INIT_RESOURCE(quillora);
}

namespace {

QLabel *NewLabel(const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent)
{
    LoadResources();
    setObjectName(QStringLiteral("窗口_关于"));
    setWindowTitle(QStringLiteral("关于 Quillora"));
    setModal(true);
    setSizeGripEnabled(true);

    QLabel *thanks = NewLabel(QStringLiteral("透明标签1"), QStringLiteral("自愿打赏"));
    thanks->setAlignment(Qt::AlignCenter);

    // The picture keeps its own proportions; a small window shrinks it whole.
    QLabel *picture = NewLabel(QStringLiteral("图片框2"), QString());
    picture->setPixmap(QPixmap(QStringLiteral(":/about.png")));
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumSize(1, 1);
    picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    // The notice the main window's status bar held once: the bar now tells
    // what the program is doing.
    QLabel *notice = NewLabel(QStringLiteral("标签_声明"),
                              QStringLiteral("本工具仅供学习和研究使用，严禁用于任何违法用途，否则后果自负。"));
    notice->setWordWrap(true);
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *grid = new QGridLayout(this);
    grid->addWidget(thanks, 0, 0);
    grid->addWidget(picture, 0, 1);
    grid->addWidget(notice, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(0, 1);
    // The picture's size at scale 1, or what the screen leaves of it.
    resize(487, 227 + 48);
}
