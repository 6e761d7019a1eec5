// A maximize, which the desktop may ask for whatever the window says: on X11 a window manager
// honours a fixed window's size, while on Wayland Qt draws the title bar itself, with a maximize
// button, and the compositor then insists on its own size. The program lives either way, and the
// windows' controls keep the design's size and places, centred in whatever room they are given.
// Run under Xvfb and under a headless weston (tests/ui/under-weston).
#include "FormInfo.h"
#include "Indice.h"
#include "QtWindowServices.h"
#include "ScriptedWindowServices.h"
#include "TopLevel.h"
#include "Twips.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

using namespace quillmere::ui;
using quillmere::ui::test::ScriptedWindowServices;

namespace {

// The window given a maximize and then a restore, each as the title bar's button asks for it
// (QtWayland's decoration asks just as showMaximized() does), with time for the compositor's
// answer; `check` runs once the window is maximized. False when the window never became so.
bool maximizeAndRestore(QWidget& window, const std::function<void()>& check) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    const QSize before = window.size();
    window.showMaximized();
    // A compositor answers in its own time; X11 without a window manager may never.
    QTest::qWait(500);
    check();
    window.showNormal();
    QTest::qWait(300);
    return window.size() == before || !desktopMayMaximize();
}

// Where `control` is in `window` against where the design puts it: the same place, moved by
// half of the room the window has beyond the design's size.
QPoint expectedPlace(const QWidget& window, QSize design, QPoint designPlace) {
    return designPlace + QPoint(qMax(0, (window.width() - design.width()) / 2),
                                qMax(0, (window.height() - design.height()) / 2));
}

} // namespace

class MaximizeTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowKeepsItsLayout();
    void informationWindowKeepsItsLayout();
    void messageBoxLives();
};

void MaximizeTest::mainWindowKeepsItsLayout() {
    ScriptedWindowServices services;
    QPointer<Indice> window = new Indice(&services);
    const QSize design(px(5388), px(4140));
    auto* transform = window->findChild<QPushButton*>(QStringLiteral("Esecuzione"));
    QVERIFY(transform);
    const QRect designed = transform->geometry();
    QVERIFY(maximizeAndRestore(*window, [&] {
        if (desktopMayMaximize())
            QVERIFY(window->size().width() > design.width());
        else
            QCOMPARE(window->size(), design);
        QCOMPARE(transform->size(), designed.size());
        QCOMPARE(transform->pos(), expectedPlace(*window, design, designed.topLeft()));
    }));
    QCOMPARE(window->size(), design);
    QCOMPARE(transform->geometry(), designed);
    delete window;
}

void MaximizeTest::informationWindowKeepsItsLayout() {
    auto window = std::make_unique<FormInfo>();
    const QSize design(px(5052), px(4764));
    auto* close = window->findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(close);
    const QRect designed = close->geometry();
    QVERIFY(maximizeAndRestore(*window, [&] {
        QCOMPARE(close->size(), designed.size());
        QCOMPARE(close->pos(), expectedPlace(*window, design, designed.topLeft()));
    }));
    QCOMPARE(close->geometry(), designed);
}

void MaximizeTest::messageBoxLives() {
    auto box = makeMessageBox(nullptr, QStringLiteral("Input file not found!"), 16,
                              QStringLiteral("Quillmere Error!"),
                              QStringLiteral("/tmp/INDEX: No such file or directory"));
    QVERIFY(maximizeAndRestore(*box.get(), [] {}));
    QVERIFY(box->isVisible());
}

QTEST_MAIN(MaximizeTest)
#include "MaximizeTest.moc"
