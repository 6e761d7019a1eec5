// The faces the windows draw their texts in, at each density a screen may have: the bitmap
// design face only where it holds the exact device size, the scalable face everywhere else.
#include "Twips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

using quillmere::ui::designFont;
using quillmere::ui::kDesignFace;
using quillmere::ui::kScalableFace;

namespace {

// The dark pixels of `text` drawn in `font` on white at `ratio` device pixels to the pixel.
struct Ink {
    int pixels = 0; // how many are dark
    int height = 0; // rows from the highest dark pixel to the lowest, in device pixels
};

Ink inkOf(const QFont& font, const QString& text, qreal ratio) {
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text) + 8, metrics.height() + 8);
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(4, 4 + metrics.ascent(), text);
    }
    Ink ink;
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++ink.pixels;
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    ink.height = bottom < top ? 0 : bottom - top + 1;
    return ink;
}

bool installed(const QString& family) {
    return QFontDatabase::families().contains(family);
}

} // namespace

class DesignFontTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void faceForEachScale_data();
    void faceForEachScale();
    void drawnAtTheScaledSize_data();
    void drawnAtTheScaledSize();
    void boldIsBolder_data();
    void boldIsBolder();
};

void DesignFontTest::initTestCase() {
    quillmere::ui::loadDesignFonts();
    if (!installed(kDesignFace) || !installed(kScalableFace))
        QSKIP("fonts-wine is not installed");
}

void DesignFontTest::faceForEachScale_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("pixels");

    // fonts-wine's bitmap holds 13 pixels, as Qt sees it, and no bold.
    const QString bitmap = kDesignFace;
    const QString scalable = kScalableFace;
    QTest::newRow("7.8pt_at_1_bitmap") << 7.8 << false << 1.0 << bitmap << 13;
    QTest::newRow("7.8pt_at_1.25_scalable") << 7.8 << false << 1.25 << scalable << 13;
    QTest::newRow("7.8pt_at_1.5_scalable") << 7.8 << false << 1.5 << scalable << 13;
    QTest::newRow("7.8pt_at_2_scalable") << 7.8 << false << 2.0 << scalable << 13;
    QTest::newRow("7.8pt_bold_at_1_scalable") << 7.8 << true << 1.0 << scalable << 13;
    QTest::newRow("9.6pt_at_1_scalable") << 9.6 << false << 1.0 << scalable << 16;
    QTest::newRow("9.6pt_bold_at_2_scalable") << 9.6 << true << 2.0 << scalable << 16;
    QTest::newRow("12pt_bold_at_1_scalable") << 12.0 << true << 1.0 << scalable << 20;
}

void DesignFontTest::faceForEachScale() {
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(qreal, ratio);
    QFETCH(QString, face);
    QFETCH(int, pixels);

    const QFont font = designFont(points, bold, ratio);
    const QFontInfo drawn(font);
    QCOMPARE(drawn.family(), face);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(drawn.pixelSize(), pixels);
    QCOMPARE(font.bold(), bold);
}

void DesignFontTest::drawnAtTheScaledSize_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<qreal>("ratio");
    for (const double points : {7.8, 9.6, 12.0})
        for (const qreal ratio : {1.0, 1.25, 1.5, 2.0})
            QTest::addRow("%.1fpt_at_%.2f", points, ratio) << points << ratio;
}

// A bitmap asked for a size it does not hold keeps its own glyphs: at twice the density the
// text would be half as tall as the design, its letters spread apart.
void DesignFontTest::drawnAtTheScaledSize() {
    QFETCH(double, points);
    QFETCH(qreal, ratio);
    // From the top of the brackets to the bottom: close to the whole height of the face.
    const QString text = QStringLiteral("Enter file names and click [Transform]");
    const Ink atOne = inkOf(designFont(points, false, 1.0), text, 1.0);
    const Ink scaled = inkOf(designFont(points, false, ratio), text, ratio);
    const int pixels = quillmere::ui::designPixels(points);

    QVERIFY2(atOne.height >= pixels * 3 / 4, qPrintable(QString::number(atOne.height)));
    const double grown = double(scaled.height) / atOne.height;
    QVERIFY2(qAbs(grown - ratio) <= 0.15 * ratio,
             qPrintable(QStringLiteral("%1 device pixels tall at %2, %3 at 1")
                            .arg(scaled.height)
                            .arg(ratio)
                            .arg(atOne.height)));
}

void DesignFontTest::boldIsBolder_data() {
    QTest::addColumn<double>("points");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("7.8pt_at_1") << 7.8 << 1.0;
    QTest::newRow("9.6pt_at_1") << 9.6 << 1.0;
    QTest::newRow("12pt_at_2") << 12.0 << 2.0;
}

// Bold text carries clearly more ink than regular text of the same size, and is not spread out.
void DesignFontTest::boldIsBolder() {
    QFETCH(double, points);
    QFETCH(qreal, ratio);
    const QString text = QStringLiteral("Output Format:");
    const QFont regularFont = designFont(points, false, ratio);
    const QFont boldFont = designFont(points, true, ratio);
    const Ink regular = inkOf(regularFont, text, ratio);
    const Ink bold = inkOf(boldFont, text, ratio);

    const double inkPerWidth =
        double(bold.pixels) / QFontMetrics(boldFont).horizontalAdvance(text) /
        (double(regular.pixels) / QFontMetrics(regularFont).horizontalAdvance(text));
    QVERIFY2(inkPerWidth >= 1.2, qPrintable(QString::number(inkPerWidth)));
}

QTEST_MAIN(DesignFontTest)
#include "DesignFontTest.moc"
