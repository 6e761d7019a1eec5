// Both windows on a desktop whose palette is dark, or whose style draws dark controls: every
// text keeps a contrast of at least 4.5:1 against what is behind it, as the palette says and as
// drawn; and on a light desktop the windows take the desktop's palette and style as they
// always did.
#include "FormInfo.h"
#include "Indice.h"
#include "ScriptedWindowServices.h"
#include "TopLevel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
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

// The contrast of a control's text as drawn in `picture` of its window: its text colour against
// the colour that covers most of where the text goes, as the style filled it. Zero when the text
// colour is drawn nowhere there: the style wrote the text in a colour of its own.
double drawnContrast(const QImage& picture, QWidget& control) {
    QRect area = control.contentsRect();
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        // Only the caption: not the bevel or the edges of a button, which a style may draw in
        // any colour, nor the circle of an option button.
        const bool option = qobject_cast<QRadioButton*>(&control) != nullptr;
        QStyleOptionButton look;
        look.initFrom(button);
        look.text = button->text();
        area = control.style()->subElementRect(option ? QStyle::SE_RadioButtonContents
                                                      : QStyle::SE_PushButtonContents,
                                               &look, &control);
        if (!option)
            area = control.style()->itemTextRect(control.fontMetrics(), area,
                                                 Qt::AlignCenter | Qt::TextShowMnemonic,
                                                 control.isEnabled(), button->text());
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(&control)) {
        area = edit->viewport()->geometry();
    } else if (qobject_cast<QLineEdit*>(&control)) {
        area = control.rect().adjusted(3, 3, -3, -3);
    }
    const qreal ratio = picture.devicePixelRatio();
    const QRectF inWindow(QPointF(control.mapTo(control.window(), area.topLeft())) * ratio,
                          QSizeF(area.size()) * ratio);
    const QImage image =
        picture.copy(inWindow.toAlignedRect()).convertToFormat(QImage::Format_RGB32);
    const QColor text = control.palette().color(control.foregroundRole());
    const auto near = [&text](QRgb pixel) {
        return qAbs(qRed(pixel) - text.red()) <= 8 && qAbs(qGreen(pixel) - text.green()) <= 8 &&
               qAbs(qBlue(pixel) - text.blue()) <= 8;
    };
    // Of what is not the text: a style may shade a button's face, row by row.
    QHash<QRgb, int> counts;
    bool inked = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (near(pixel))
                inked = true;
            else
                ++counts[pixel];
        }
    if (!inked)
        return 0;
    // Nothing but the text colour: a text on a face of its own colour.
    if (counts.isEmpty())
        return 1;
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    return contrast(text, QColor(background));
}

// Whether `control` shows a text of its own that can be measured as drawn.
bool showsText(QWidget& control) {
    if (auto* label = qobject_cast<QLabel*>(&control))
        return !label->text().isEmpty();
    if (auto* button = qobject_cast<QAbstractButton*>(&control))
        return !button->text().isEmpty();
    if (auto* edit = qobject_cast<QLineEdit*>(&control))
        return !edit->text().isEmpty();
    return qobject_cast<QPlainTextEdit*>(&control) != nullptr;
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
    void initTestCase() { m_style = QApplication::style()->name(); }
    void init() { m_desktop = QApplication::palette(); }
    void cleanup();

    void readableOnDarkDesktop_data();
    void readableOnDarkDesktop();
    void lightDesktopPaletteUnchanged_data();
    void lightDesktopPaletteUnchanged();
    void desktopStyleBackWhenLight_data();
    void desktopStyleBackWhenLight();

private:
    // The desktop style of the name, with its own palette, as QT_STYLE_OVERRIDE would give it;
    // false when it is not installed.
    static bool useDesktopStyle(const QString& name);

    QPalette m_desktop;
    QString m_style;
};

// The kinds of control a desktop theme may give palettes of their own.
const char* const kKinds[] = {"QLabel",    "QPushButton",    "QAbstractButton",    "QLineEdit",
                              "QGroupBox", "QPlainTextEdit", "QAbstractScrollArea"};

void DarkPaletteTest::cleanup() {
    if (QApplication::style()->name() != m_style)
        QApplication::setStyle(m_style);
    QApplication::setPalette(m_desktop);
    // Qt keeps a palette given to a kind of control; the desktop's takes its place.
    for (const char* kind : kKinds)
        QApplication::setPalette(m_desktop, kind);
}

bool DarkPaletteTest::useDesktopStyle(const QString& name) {
    if (!QStyleFactory::keys().contains(name, Qt::CaseInsensitive))
        return false;
    // No palette of the test's own: the desktop's palette is the style's.
    QApplication::setPalette(QPalette());
    QApplication::setStyle(name);
    return QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0;
}

void DarkPaletteTest::readableOnDarkDesktop_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("style");  // of the dark desktop; empty: a dark palette alone
    QTest::addColumn<bool>("darkFirst"); // dark before the window opens, or switched to later
    // A theme switched while the program runs, such as qt6ct's, which also hands each kind of
    // control a palette of its own.
    QTest::addColumn<bool>("byKind");
    // Adwaita-Dark (Debian's adwaita-qt6) draws buttons dark grey whatever the palette says.
    const QString adwaitaDark = QStringLiteral("Adwaita-Dark");
    for (const QString& window : {QStringLiteral("Indice"), QStringLiteral("FormInfo")}) {
        QTest::addRow("%s_opened_dark", qPrintable(window)) << window << QString() << true << false;
        QTest::addRow("%s_turned_dark", qPrintable(window))
            << window << QString() << false << false;
        QTest::addRow("%s_opened_after_a_theme_by_kind", qPrintable(window))
            << window << QString() << true << true;
        QTest::addRow("%s_turned_by_kind", qPrintable(window))
            << window << QString() << false << true;
        QTest::addRow("%s_opened_adwaita_dark", qPrintable(window))
            << window << adwaitaDark << true << false;
        QTest::addRow("%s_turned_adwaita_dark", qPrintable(window))
            << window << adwaitaDark << false << false;
    }
}

void DarkPaletteTest::readableOnDarkDesktop() {
    QFETCH(QString, window);
    QFETCH(QString, style);
    QFETCH(bool, darkFirst);
    QFETCH(bool, byKind);
    if (!style.isEmpty() && !QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        QSKIP(qPrintable(style + QStringLiteral(" is not installed (adwaita-qt6)")));
    const auto turnDark = [&style, byKind] {
        if (style.isEmpty())
            QApplication::setPalette(darkPalette());
        else
            QVERIFY(useDesktopStyle(style));
        if (byKind) {
            for (const char* kind : kKinds)
                QApplication::setPalette(darkPalette(), kind);
        }
    };
    if (darkFirst)
        turnDark();
    ScriptedWindowServices services;
    const std::unique_ptr<QWidget> shown = makeWindow(window, services);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    if (!darkFirst)
        turnDark();
    QVERIFY(!quillmere::ui::isLightPalette(QApplication::palette()));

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
    // And the texts as drawn, whatever colours the style chose for what lies behind them.
    const QImage picture = shown->grab().toImage();
    int measured = 0;
    for (QWidget* child : shown->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->objectName().startsWith(QLatin1String("qt_")) ||
            !showsText(*child))
            continue;
        ++measured;
        const double ratio = drawnContrast(picture, *child);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 is drawn at %2:1")
                                              .arg(child->objectName())
                                              .arg(ratio, 0, 'f', 2)));
    }
    QVERIFY(measured >= 5);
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

void DarkPaletteTest::desktopStyleBackWhenLight_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("Indice") << QStringLiteral("Indice");
    QTest::newRow("FormInfo") << QStringLiteral("FormInfo");
}

// From a dark desktop style to a light one and back while the window is open: on the light
// one every control is drawn by the desktop's style again, on the dark one by a style of the
// window's own.
void DarkPaletteTest::desktopStyleBackWhenLight() {
    QFETCH(QString, window);
    if (!useDesktopStyle(QStringLiteral("Adwaita-Dark")))
        QSKIP("Adwaita-Dark is not installed (adwaita-qt6)");
    ScriptedWindowServices services;
    const std::unique_ptr<QWidget> shown = makeWindow(window, services);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QList<QWidget*> controls = shown->findChildren<QWidget*>();
    controls << shown.get();
    const auto drawnBy = [&controls](bool desktop) {
        for (QWidget* control : controls)
            if ((control->style() == QApplication::style()) != desktop)
                QTest::qFail(
                    qPrintable(QStringLiteral("%1 %2 drawn by the desktop's style")
                                   .arg(control->metaObject()->className(),
                                        desktop ? QStringLiteral("not") : QStringLiteral("still"))),
                    __FILE__, __LINE__);
    };
    drawnBy(false);

    QVERIFY(useDesktopStyle(QStringLiteral("Adwaita")));
    QVERIFY(quillmere::ui::isLightPalette(QApplication::palette()));
    drawnBy(true);
    QVERIFY(useDesktopStyle(QStringLiteral("Adwaita-Dark")));
    drawnBy(false);
}

QTEST_MAIN(DarkPaletteTest)
#include "DarkPaletteTest.moc"
