// Where a window opens: one opened from another (the reader from the main
// window) stands beside it when the screen has room and never exactly on
// top of it; any window is shrunk and moved inside the screen, down to its
// minimum size. And a cover keeps its proportions in a box of another shape.

#include "platform/gui/PictureBox.h"
#include "platform/gui/WindowSettings.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

namespace {

QRect Screen()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    // Anchor and window as fractions of the screen's width, the anchor's x
    // likewise; where the window is expected: right of, left of, or over the
    // anchor, moved by a cascade step.
    void placedBesideItsAnchor_data()
    {
        QTest::addColumn<double>("anchorX");
        QTest::addColumn<double>("anchorWidth");
        QTest::addColumn<double>("windowWidth");
        QTest::addColumn<QString>("expected");
        QTest::newRow("room on the right") << 0.0 << 0.4 << 0.4 << QStringLiteral("right");
        QTest::newRow("room on the left only") << 0.55 << 0.4 << 0.4 << QStringLiteral("left");
        QTest::newRow("no room either side") << 0.1 << 0.6 << 0.5 << QStringLiteral("cascaded");
        QTest::newRow("anchor as wide as the screen") << 0.0 << 1.0 << 0.5 << QStringLiteral("cascaded");
        QTest::newRow("window wider than the screen") << 0.0 << 0.5 << 1.5 << QStringLiteral("cascaded");
    }

    void placedBesideItsAnchor()
    {
        QFETCH(double, anchorX);
        QFETCH(double, anchorWidth);
        QFETCH(double, windowWidth);
        QFETCH(QString, expected);
        const QRect screen = Screen();
        QWidget anchor;
        anchor.setGeometry(screen.x() + int(anchorX * screen.width()), screen.y() + 40,
                           int(anchorWidth * screen.width()), screen.height() / 2);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        QWidget window;
        window.setMinimumSize(100, 80);
        window.resize(int(windowWidth * screen.width()), screen.height() / 2);
        PlaceBeside(&window, &anchor);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QRect placed = window.frameGeometry();
        const QRect beside = anchor.frameGeometry();
        QVERIFY2(screen.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        QVERIFY(placed.topLeft() != beside.topLeft());
        // Beside: on that side, close to it (a window frame's width at most).
        constexpr int kGap = 40;
        if (expected == QStringLiteral("right"))
            QVERIFY(placed.left() > beside.right() && placed.left() <= beside.right() + kGap);
        else if (expected == QStringLiteral("left"))
            QVERIFY(placed.right() < beside.left() && placed.right() >= beside.left() - kGap);
    }

    // A window remembered larger than the screen, or partly off it, comes
    // back inside; one with a minimum larger than the screen keeps it.
    void keptOnScreen_data()
    {
        QTest::addColumn<QRect>("asked");
        QTest::addColumn<QSize>("minimum");
        const QRect screen = Screen();
        QTest::newRow("larger than the screen") << QRect(screen.topLeft(), screen.size() * 2) << QSize(100, 80);
        QTest::newRow("off the bottom right") << QRect(screen.bottomRight() - QPoint(50, 50), QSize(300, 200))
                                              << QSize(100, 80);
        QTest::newRow("off the top left") << QRect(screen.topLeft() - QPoint(500, 500), QSize(300, 200))
                                          << QSize(100, 80);
        QTest::newRow("minimum wider than the screen")
            << QRect(screen.topLeft(), QSize(screen.width() + 200, 200)) << QSize(screen.width() + 100, 80);
    }

    void keptOnScreen()
    {
        QFETCH(QRect, asked);
        QFETCH(QSize, minimum);
        const QRect screen = Screen();
        QWidget window;
        window.setMinimumSize(minimum);
        window.setGeometry(asked);
        FitOnScreen(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.width() >= minimum.width() && window.height() >= minimum.height());
        if (minimum.width() <= screen.width()) {
            QVERIFY(screen.contains(window.frameGeometry()));
        } else {
            // Too wide to fit: it starts at the screen's left edge.
            QCOMPARE(window.frameGeometry().left(), screen.left());
            QVERIFY(screen.top() <= window.frameGeometry().top());
        }
    }

    // A 100 x 132 cover in a box of another shape is drawn whole, with its
    // own proportions, as large as the box allows.
    void coverKeepsItsProportions_data()
    {
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide box") << QSize(200, 132) << QSize(100, 132);
        QTest::newRow("tall box") << QSize(100, 264) << QSize(100, 132);
        QTest::newRow("twice the size") << QSize(200, 264) << QSize(200, 264);
        QTest::newRow("smaller box") << QSize(50, 300) << QSize(50, 66);
    }

    void coverKeepsItsProportions()
    {
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        QPixmap cover(100, 132);
        cover.fill(Qt::darkBlue);
        AspectPicture picture;
        picture.setContentsMargins(0, 0, 0, 0);
        picture.resize(box);
        picture.SetPicture(cover);
        picture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picture));
        const QPixmap shown = picture.pixmap();
        QCOMPARE(shown.deviceIndependentSize().toSize(), expected);
    }
};

QTEST_MAIN(TestWindowPlacement)

#include "tst_window_placement.moc"
