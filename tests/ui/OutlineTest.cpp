// The outline `Shape1` of the main window at the scales of today's screens: all four edges are
// drawn, each one device pixel wide, with the window's face on both sides of it.
//
// A scale is fixed when the application starts, so each row runs this program again as a child
// at its scale; the child shows the window, saves a picture of it and ends.
#include "Indice.h"
#include "ScriptedWindowServices.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

using quillmere::ui::Indice;
using quillmere::ui::test::ScriptedWindowServices;

namespace {

// Set in the child's environment: where it saves the picture of the window.
const char* const kPictureVariable = "QUILLMERE_OUTLINE_PICTURE";
const QColor kTeal(0, 128, 128);

// The child: the window as it opens, grabbed whole, with the outline's place in the window (in
// the window's own pixels) and the scale written into the picture.
int saveWindowPicture(int argc, char** argv) {
    QApplication app(argc, argv);
    ScriptedWindowServices services;
    auto* window = new Indice(&services);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    const auto* outline = window->findChild<QWidget*>(QStringLiteral("Shape1"));
    if (!outline)
        return 1;
    QImage picture = window->grab().toImage();
    const QRect place(outline->mapTo(window, QPoint(0, 0)), outline->size());
    picture.setText(QStringLiteral("outline"), QStringLiteral("%1 %2 %3 %4")
                                                   .arg(place.x())
                                                   .arg(place.y())
                                                   .arg(place.width())
                                                   .arg(place.height()));
    picture.setText(QStringLiteral("ratio"), QString::number(window->devicePixelRatioF()));
    const bool saved = picture.save(qEnvironmentVariable(kPictureVariable), "PNG");
    delete window;
    return saved ? 0 : 1;
}

} // namespace

class OutlineTest : public QObject {
    Q_OBJECT

private slots:
    void wholeAndOnePixelWide_data();
    void wholeAndOnePixelWide();
};

void OutlineTest::wholeAndOnePixelWide_data() {
    QTest::addColumn<QString>("scale");
    QTest::newRow("100%") << "1";
    QTest::newRow("125%") << "1.25";
    QTest::newRow("150%") << "1.5";
    QTest::newRow("200%") << "2";
    QTest::newRow("300%") << "3";
}

void OutlineTest::wholeAndOnePixelWide() {
    QFETCH(QString, scale);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("window.png"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    environment.insert(QLatin1String(kPictureVariable), file);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QImage image(file);
    QVERIFY(!image.isNull());
    const QStringList place = image.text(QStringLiteral("outline")).split(QLatin1Char(' '));
    QCOMPARE(place.size(), 4);
    const qreal ratio = image.text(QStringLiteral("ratio")).toDouble();
    QCOMPARE(ratio, scale.toDouble());
    image.setDevicePixelRatio(1);
    // Where the outline lies on the device: its edges need not fall on whole pixels.
    const qreal fromX = place[0].toInt() * ratio;
    const qreal fromY = place[1].toInt() * ratio;
    const qreal toX = (place[0].toInt() + place[2].toInt()) * ratio;
    const qreal toY = (place[1].toInt() + place[3].toInt()) * ratio;

    const auto teal = [&](int x, int y) { return image.pixelColor(x, y) == kTeal; };
    // The teal pixels, all of them, lie on one rectangle's edges.
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (teal(x, y)) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    const QString found = QStringLiteral("outline drawn on %1,%2 to %3,%4 for %5,%6 to %7,%8")
                              .arg(left)
                              .arg(top)
                              .arg(right)
                              .arg(bottom)
                              .arg(fromX)
                              .arg(fromY)
                              .arg(toX)
                              .arg(toY);
    // Inside the outline's place, on its outermost whole pixels.
    QVERIFY2(left >= qFloor(fromX) && left <= qCeil(fromX), qPrintable(found));
    QVERIFY2(top >= qFloor(fromY) && top <= qCeil(fromY), qPrintable(found));
    QVERIFY2(right < qCeil(toX) && right >= qFloor(toX) - 1, qPrintable(found));
    QVERIFY2(bottom < qCeil(toY) && bottom >= qFloor(toY) - 1, qPrintable(found));

    const QColor face = image.pixelColor(image.width() - 2, image.height() - 2);
    for (int y = top; y <= bottom; ++y) {
        const bool edge = y == top || y == bottom;
        for (const int x : {left, right})
            QVERIFY2(teal(x, y), qPrintable(QStringLiteral("a gap in the side edge at %1,%2; %3")
                                                .arg(x)
                                                .arg(y)
                                                .arg(found)));
        // One pixel wide: the window's face right outside each side edge, and right inside it
        // between the top and bottom edges.
        for (const int x : {left - 1, right + 1})
            QVERIFY2(image.pixelColor(x, y) == face,
                     qPrintable(QStringLiteral("side edge wider at %1,%2").arg(x).arg(y)));
        if (!edge)
            for (const int x : {left + 1, right - 1})
                QVERIFY2(image.pixelColor(x, y) == face,
                         qPrintable(QStringLiteral("side edge wider at %1,%2").arg(x).arg(y)));
    }
    for (int x = left; x <= right; ++x) {
        const bool edge = x == left || x == right;
        for (const int y : {top, bottom})
            QVERIFY2(
                teal(x, y),
                qPrintable(QStringLiteral("a gap in the top or bottom at %1,%2").arg(x).arg(y)));
        for (const int y : {top - 1, bottom + 1})
            QVERIFY2(image.pixelColor(x, y) == face,
                     qPrintable(QStringLiteral("top or bottom wider at %1,%2").arg(x).arg(y)));
        if (!edge)
            for (const int y : {top + 1, bottom - 1})
                QVERIFY2(image.pixelColor(x, y) == face,
                         qPrintable(QStringLiteral("top or bottom wider at %1,%2").arg(x).arg(y)));
    }
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kPictureVariable))
        return saveWindowPicture(argc, argv);
    QApplication app(argc, argv);
    OutlineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "OutlineTest.moc"
