// Where the window starts: the stored position where the frame fits there, the least move
// that makes it fit otherwise, and the top-left corner of the available area where it cannot.
// The scale it is drawn at: the desktop's where the frame fits at it, else the largest that fits.

#include "app/placement.h"

#include <QTest>

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void framePosition_data();
    void framePosition();
    void fittingScale_data();
    void fittingScale();
};

void TestPlacement::framePosition_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");

    const QPoint stored(1184, 124);
    const QSize frame(668, 670); // 664 x 640 with a title bar and a thin border
    // Screens in device-independent pixels, less a 30-pixel panel at the bottom.
    const QRect desk(0, 0, 1920, 1050);
    const QRect laptop(0, 0, 1366, 738);
    const QRect laptop125(0, 0, 1093, 584);

    QTest::newRow("fits where stored") << stored << frame << desk << stored;
    QTest::newRow("just fits at the right and bottom edges")
        << QPoint(1252, 380) << frame << desk << QPoint(1252, 380);
    QTest::newRow("one pixel over the right edge")
        << QPoint(1253, 124) << frame << desk << QPoint(1252, 124);
    QTest::newRow("laptop: left and up") << stored << frame << laptop << QPoint(698, 68);
    QTest::newRow("laptop, only too far right")
        << QPoint(1184, 20) << frame << laptop << QPoint(698, 20);
    QTest::newRow("before the top-left corner")
        << QPoint(-50, -10) << frame << desk << QPoint(0, 0);
    QTest::newRow("area with a panel at the left and top")
        << QPoint(10, 5) << frame << QRect(64, 27, 1856, 1053) << QPoint(64, 27);
    QTest::newRow("second screen to the right: moves right onto it")
        << stored << frame << QRect(1920, 0, 1280, 994) << QPoint(1920, 124);
    QTest::newRow("exactly the area's size")
        << stored << QSize(1366, 738) << laptop << QPoint(0, 0);
    QTest::newRow("too tall: top-left corner")
        << stored << frame << laptop125 << laptop125.topLeft();
    QTest::newRow("too wide only: top-left corner")
        << QPoint(100, 100) << QSize(1400, 600) << QRect(10, 20, 1366, 738) << QPoint(10, 20);
    QTest::newRow("too large both ways, area off the origin")
        << stored << QSize(2000, 1200) << QRect(1920, 30, 1920, 1050) << QPoint(1920, 30);
}

void TestPlacement::framePosition()
{
    QFETCH(QPoint, stored);
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);

    const QPoint at = Placement::framePosition(stored, frame, available);
    QCOMPARE(at, expected);
    const QRect placed(at, frame);
    if (frame.width() <= available.width() && frame.height() <= available.height())
        QVERIFY(available.contains(placed));
}

void TestPlacement::fittingScale_data()
{
    QTest::addColumn<qreal>("desktop");
    QTest::addColumn<QSize>("margins");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<qreal>("expected");

    // Screens and frames in the screen's own pixels; openbox draws 1-pixel borders and a
    // 20-pixel title bar at any scale.
    const QSize openbox(2, 21);
    QTest::newRow("desk at 1: as it is") << 1.0 << openbox << QSize(1920, 1080) << 1.0;
    QTest::newRow("desk at 1.5: still fits") << 1.5 << openbox << QSize(1920, 1080) << 1.5;
    QTest::newRow("desk at 2: as tall as fits")
        << 2.0 << openbox << QSize(1920, 1080) << 1059.0 / 640;
    QTest::newRow("laptop at 1.25 under openbox")
        << 1.25 << openbox << QSize(1366, 768) << 747.0 / 640;
    QTest::newRow("laptop at 1.25, no frame") << 1.25 << QSize(0, 0) << QSize(1366, 768) << 1.2;
    QTest::newRow("laptop with a panel at 1.25")
        << 1.25 << openbox << QSize(1366, 738) << 717.0 / 640;
    QTest::newRow("exactly fits at the desktop's scale")
        << 1.25 << QSize(0, 20) << QSize(830, 820) << 1.25;
    QTest::newRow("narrow screen: as wide as fits")
        << 2.0 << openbox << QSize(1000, 2000) << 998.0 / 664;
    QTest::newRow("too small even unscaled: 1") << 1.25 << openbox << QSize(800, 600) << 1.0;
    QTest::newRow("unscaled desktop on a small screen: 1")
        << 1.0 << openbox << QSize(800, 600) << 1.0;
}

void TestPlacement::fittingScale()
{
    QFETCH(qreal, desktop);
    QFETCH(QSize, margins);
    QFETCH(QSize, available);
    QFETCH(qreal, expected);

    const QSize client(664, 640);
    const qreal scale = Placement::fittingScale(desktop, client, margins, available);
    QVERIFY2(qFuzzyCompare(scale, expected), qPrintable(QString::number(scale)));
    if (scale > 1) {
        // Whole screen pixels, as the window system rounds them, stay within the area.
        QVERIFY(qRound(client.width() * scale) + margins.width() <= available.width());
        QVERIFY(qRound(client.height() * scale) + margins.height() <= available.height());
    }
}

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
