// Both windows on a desktop whose palette is dark: every text keeps a contrast of at least
// 4.5:1 against what is behind it, and on a light desktop the windows take the desktop's
// palette as they always did.
#include "FormInfo.h"
#include "Indice.h"
#include "ScriptedWindowServices.h"
#include "TopLevel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <cmath>
#include <memory>

using quillmere::ui::FormInfo;
using quillmere::ui::Indice;
using quillmere::ui::test::ScriptedWindowServices;

namespace {

// Relative luminance of an sRGB colour, as contrast guidelines for text define it.
double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// A dark palette as dark desktop themes give it: light text on dark faces.
QPalette darkPalette() {
    QPalette dark;
    const QColor face(53, 53, 53);
    const QColor text(238, 238, 236);
    dark.setColor(QPalette::Window, face);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, QColor(36, 36, 36));
    dark.setColor(QPalette::AlternateBase, face);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, face);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Light, QColor(80, 80, 80));
    dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
    dark.setColor(QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(QPalette::Dark, QColor(30, 30, 30));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, face);
    dark.setColor(QPalette::ToolTipText, text);
    return dark;
}

// A text of a window and the colours it is drawn in.
struct Text {
    QString name;
    QColor foreground;
    QColor background;
};

// The colours each kind of text is drawn in: labels, option buttons and the frame's caption
// on the window's face, buttons on their own, text boxes on their base.
QList<Text> textsOf(QWidget& window) {
    QList<Text> texts;
    const QColor face = window.palette().color(QPalette::Window);
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QPalette& palette = child->palette();
        if (qobject_cast<QLabel*>(child) || qobject_cast<QRadioButton*>(child) ||
            qobject_cast<QGroupBox*>(child)) {
            // Nothing of these fills its own background: the window's face shows behind.
            if (child->autoFillBackground())
                QTest::qFail(qPrintable(child->objectName() + QStringLiteral(" fills its own")),
                             __FILE__, __LINE__);
            texts << Text{child->objectName(), palette.color(QPalette::WindowText), face};
        } else if (qobject_cast<QAbstractButton*>(child)) {
            texts << Text{child->objectName(), palette.color(QPalette::ButtonText),
                          palette.color(QPalette::Button)};
        } else if (qobject_cast<QLineEdit*>(child) || qobject_cast<QPlainTextEdit*>(child)) {
            texts << Text{child->objectName(), palette.color(QPalette::Text),
                          palette.color(QPalette::Base)};
        }
    }
    return texts;
}

std::unique_ptr<QWidget> makeWindow(const QString& which, ScriptedWindowServices& services) {
    if (which == QLatin1String("Indice")) {
        auto indice = std::make_unique<Indice>(&services);
        // Both names filled in, so the Transform button is enabled: a disabled control is
        // drawn faint on purpose and is not measured.
        indice->setFileNames(QStringLiteral("INDEX"), QStringLiteral("new.txt"));
        return indice;
    }
    return std::make_unique<FormInfo>();
}

} // namespace

class DarkPaletteTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_desktop = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(m_desktop); }

    void readableOnDarkDesktop_data();
    void readableOnDarkDesktop();
    void lightDesktopPaletteUnchanged_data();
    void lightDesktopPaletteUnchanged();

private:
    QPalette m_desktop;
};

void DarkPaletteTest::readableOnDarkDesktop_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("darkFirst"); // dark before the window opens, or switched to later
    QTest::newRow("Indice_opened_dark") << QStringLiteral("Indice") << true;
    QTest::newRow("Indice_turned_dark") << QStringLiteral("Indice") << false;
    QTest::newRow("FormInfo_opened_dark") << QStringLiteral("FormInfo") << true;
    QTest::newRow("FormInfo_turned_dark") << QStringLiteral("FormInfo") << false;
}

void DarkPaletteTest::readableOnDarkDesktop() {
    QFETCH(QString, window);
    QFETCH(bool, darkFirst);
    if (darkFirst)
        QApplication::setPalette(darkPalette());
    ScriptedWindowServices services;
    const std::unique_ptr<QWidget> shown = makeWindow(window, services);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    if (!darkFirst)
        QApplication::setPalette(darkPalette());

    const QList<Text> texts = textsOf(*shown);
    QVERIFY(texts.size() >= 6);
    for (const Text& text : texts) {
        const double ratio = contrast(text.foreground, text.background);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1: %2 on %3 is %4:1")
                                .arg(text.name, text.foreground.name(), text.background.name())
                                .arg(ratio, 0, 'f', 2)));
    }
    // The face the texts were measured against is the one drawn.
    const QImage image = shown->grab().toImage();
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2),
             shown->palette().color(QPalette::Window));
}

void DarkPaletteTest::lightDesktopPaletteUnchanged_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QColor>("face"); // of the light desktop; invalid: Qt's own palette
    QTest::newRow("Indice_qt") << QStringLiteral("Indice") << QColor();
    QTest::newRow("Indice_warm_grey") << QStringLiteral("Indice") << QColor(246, 245, 244);
    QTest::newRow("FormInfo_qt") << QStringLiteral("FormInfo") << QColor();
    QTest::newRow("FormInfo_warm_grey") << QStringLiteral("FormInfo") << QColor(246, 245, 244);
}

// On a light desktop, and back on one after a dark spell, the window's face is the desktop's
// own, so it draws exactly as before; only a dark desktop gets the light face.
void DarkPaletteTest::lightDesktopPaletteUnchanged() {
    QFETCH(QString, window);
    QFETCH(QColor, face);
    QPalette light = m_desktop;
    if (face.isValid())
        light.setColor(QPalette::Window, face);
    QApplication::setPalette(light);
    ScriptedWindowServices services;
    const std::unique_ptr<QWidget> shown = makeWindow(window, services);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    const QImage before = shown->grab().toImage();
    QCOMPARE(shown->palette().color(QPalette::Window), light.color(QPalette::Window));

    QApplication::setPalette(darkPalette());
    QCOMPARE(shown->palette().color(QPalette::Window),
             quillmere::ui::lightFace().color(QPalette::Window));
    QApplication::setPalette(light);
    QCOMPARE(shown->palette().color(QPalette::Window), light.color(QPalette::Window));
    QCOMPARE(shown->grab().toImage(), before);
}

QTEST_MAIN(DarkPaletteTest)
#include "DarkPaletteTest.moc"
