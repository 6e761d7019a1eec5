// The Qt window services: the message box of each style, the file dialogs, the wait cursor and
// the immediate repaint. Modal boxes and dialogs are answered from a timer that finds them.
#include "MessageBoxPictures.h"
#include "MessageBoxStyle.h"
#include "QtWindowServices.h"
#include "ScriptedWindowServices.h"
#include "Twips.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace quillmere;
using quillmere::ui::FileDialogKind;
using quillmere::ui::QtWindowServices;

namespace {

// Runs `answer` on the first modal window of type Modal that shows up, from the event loop
// that the modal window runs itself.
template <typename Modal> class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(Modal&)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            m_poll.stop();
            m_answered = true;
            m_answer(*modal);
        });
        m_poll.start(10);
    }
    bool answered() const { return m_answered; }

private:
    std::function<void(Modal&)> m_answer;
    QTimer m_poll;
    bool m_answered = false;
};

// The file `path` chosen in the dialog. QFileDialog leaves its name box alone while the box has
// the keyboard focus, as it would a name being typed, and the box takes the focus whenever the
// dialog becomes the active window: that moment varies, so the focus is taken away first.
void pickFile(QFileDialog& dialog, const QString& path) {
    if (QWidget* focused = dialog.focusWidget())
        focused->clearFocus();
    dialog.selectFile(path);
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// How many pixels of two pictures of one size differ by more than `tolerance` in a channel.
int pixelsApart(const QImage& a, const QImage& b, int tolerance) {
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    int apart = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance ||
                std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++apart;
        }
    }
    return apart;
}

// How far apart two hues are, around the colour wheel.
int hueApart(int a, int b) {
    const int apart = std::abs(a - b) % 360;
    return std::min(apart, 360 - apart);
}

} // namespace

class WindowServicesTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void messageBoxOfEachStyle_data();
    void messageBoxOfEachStyle();
    void pictureAtScreenDensity_data();
    void pictureAtScreenDensity();
    void pictureKeptThroughStyleChange();
    void messageBoxAnswersWithArrowCursor_data();
    void messageBoxAnswersWithArrowCursor();
    void questionWaitsForYesOrNo_data();
    void questionWaitsForYesOrNo();
    void copyFromBox_data();
    void copyFromBox();
    void fileDialogs_data();
    void fileDialogs();
    void dialogOpensInFolderLastUsed_data();
    void dialogOpensInFolderLastUsed();
    void waitCursorIsOneLevelDeep();
    void repaintIsImmediate();
    void reasonReadsInFewLines_data();
    void reasonReadsInFewLines();
    void longNameShortenedInItsMiddle();
    void dialogsInTheWindowsFace();
    void dialogGoesWithItsOwner();

private:
    // The user's settings for this test alone, empty at its start.
    std::unique_ptr<QTemporaryDir> m_settings;
};

void WindowServicesTest::init() {
    m_settings = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settings->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings->path());
}

void WindowServicesTest::messageBoxOfEachStyle_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::newRow("0_ok_no_icon") << 0 << int(QMessageBox::NoIcon) << int(QMessageBox::Ok)
                                  << int(QMessageBox::Ok);
    QTest::newRow("16_ok_stop") << 16 << int(QMessageBox::Critical) << int(QMessageBox::Ok)
                                << int(QMessageBox::Ok);
    QTest::newRow("20_yes_no_stop_yes_default")
        << 20 << int(QMessageBox::Critical) << int(QMessageBox::Yes | QMessageBox::No)
        << int(QMessageBox::Yes);
    QTest::newRow("48_ok_exclamation")
        << 48 << int(QMessageBox::Warning) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
}

void WindowServicesTest::messageBoxOfEachStyle() {
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);

    // A carriage return starts a new line; text from an input is never read as markup, neither
    // in the text nor in the reason below it.
    const auto box = ui::makeMessageBox(nullptr, QStringLiteral("First <b>line</b>.\rSecond line."),
                                        style, QStringLiteral("Quillmere Error!"),
                                        QStringLiteral("<i>out</i>.txt: Permission denied"));

    QCOMPARE(box->windowTitle(), QStringLiteral("Quillmere Error!"));
    QCOMPARE(box->text(), QStringLiteral("First <b>line</b>.\nSecond line."));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->informativeText(), QStringLiteral("<i>out</i>.txt: Permission denied"));
    const auto* reason = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(reason);
    QCOMPARE(reason->textFormat(), Qt::PlainText);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(int(box->standardButtons()), buttons);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::StandardButton(defaultButton)));
}

void WindowServicesTest::pictureAtScreenDensity_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QPointF>("inFace"); // before the ratio, a point of the picture's colour
    QTest::addColumn<int>("hue");
    QTest::newRow("16_stop_red") << 16 << QPointF(6, 15) << 0;
    QTest::newRow("20_stop_red") << 20 << QPointF(6, 15) << 0;
    QTest::newRow("32_question_blue") << 32 << QPointF(6, 15) << 218;
    QTest::newRow("48_exclamation_yellow") << 48 << QPointF(9, 24) << 45;
    QTest::newRow("64_information_blue") << 64 << QPointF(6, 15) << 218;
}

// The box's picture is drawn for the screen's density, not a smaller picture enlarged: Qt's own
// icons are 32-pixel bitmaps, soft on a dense screen.
void WindowServicesTest::pictureAtScreenDensity() {
    QFETCH(int, style);
    QFETCH(QPointF, inFace);
    QFETCH(int, hue);
    const auto box = ui::makeMessageBox(nullptr, QStringLiteral("Input file not found!"), style,
                                        QStringLiteral("Quillmere Error!"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    QVERIFY(label);
    const QPixmap shown = label->pixmap();
    const qreal ratio = box->screen()->devicePixelRatio();

    QCOMPARE(shown.devicePixelRatio(), ratio);
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(32, 32));
    QCOMPARE(shown.size(), QSize(qRound(32 * ratio), qRound(32 * ratio)));
    // The box is laid out as with Qt's icon, which it still names.
    QMessageBox withQtsIcon;
    withQtsIcon.setIcon(box->icon());
    const auto* qtsLabel = withQtsIcon.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    QVERIFY(qtsLabel);
    QCOMPARE(label->sizeHint(), qtsLabel->sizeHint());
    const QImage image = shown.toImage();
    QCOMPARE(pixelsApart(image, ui::messageBoxPicture(style, ratio).toImage(), 0), 0);
    if (ratio > 1) {
        // Enlarged, the picture drawn for a plain screen lacks the dense one's edges.
        const QImage plain = ui::messageBoxPicture(style, 1).toImage();
        for (const auto mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
            const int apart =
                pixelsApart(image, plain.scaled(image.size(), Qt::IgnoreAspectRatio, mode), 48);
            QVERIFY2(apart > image.width(), qPrintable(QStringLiteral("%1 apart").arg(apart)));
        }
    }
    const QColor face = image.pixelColor((inFace * ratio).toPoint());
    QVERIFY2(face.saturation() > 150 && hueApart(face.hue(), hue) <= 20, qPrintable(face.name()));
}

// A desktop that changes its theme changes the style of an open box, and Qt then sets its own
// icon again.
void WindowServicesTest::pictureKeptThroughStyleChange() {
    // Made before the box, so it outlives it: a widget does not own its style.
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QVERIFY(windows);
    const auto box = ui::makeMessageBox(nullptr, QStringLiteral("Transformation aborted."),
                                        style::kExclamation, QStringLiteral("Quillmere"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    box->setStyle(windows.get());
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    QVERIFY(label);
    const QImage expected =
        ui::messageBoxPicture(style::kExclamation, box->screen()->devicePixelRatio()).toImage();
    QCOMPARE(label->pixmap().size(), expected.size());
    QCOMPARE(pixelsApart(label->pixmap().toImage(), expected, 0), 0);
}

void WindowServicesTest::messageBoxAnswersWithArrowCursor_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("ok_enter") << 0 << int(Qt::Key_Return) << answer::kOk;
    QTest::newRow("stop_escape") << 16 << int(Qt::Key_Escape) << answer::kOk;
    QTest::newRow("question_enter_is_yes") << 20 << int(Qt::Key_Return) << answer::kYes;
    QTest::newRow("question_n_is_no") << 20 << int(Qt::Key_N) << answer::kNo;
    QTest::newRow("exclamation_enter") << 48 << int(Qt::Key_Return) << answer::kOk;
}

void WindowServicesTest::messageBoxAnswersWithArrowCursor() {
    QFETCH(int, style);
    QFETCH(int, key);
    QFETCH(int, answer);
    QWidget owner;
    owner.show();
    QtWindowServices services;
    // A box shown while the wait cursor is up gets the arrow; the wait cursor comes back after.
    services.setMousePointer(owner, pointer::kWait);
    QString cursorWhileShown;
    ModalAnswerer<QMessageBox> answerer([&](QMessageBox& box) {
        cursorWhileShown = ui::test::currentCursor();
        QTest::keyClick(&box, Qt::Key(key));
    });

    QCOMPARE(services.messageBox(&owner, QStringLiteral("Question?"), style,
                                 QStringLiteral("Quillmere Error!"), {}),
             answer);
    QVERIFY(answerer.answered());
    // The owner has the keyboard back, so its access keys work at once.
    QTRY_VERIFY(owner.isActiveWindow());
    QCOMPARE(cursorWhileShown, QStringLiteral("arrow"));
    QCOMPARE(ui::test::currentCursor(), QStringLiteral("wait"));
    services.setMousePointer(owner, pointer::kDefault);
    QCOMPARE(ui::test::currentCursor(), QStringLiteral("arrow"));
}

void WindowServicesTest::questionWaitsForYesOrNo_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("answer");
    QTest::newRow("then_yes") << int(QMessageBox::Yes) << answer::kYes;
    QTest::newRow("then_no") << int(QMessageBox::No) << answer::kNo;
}

// No on the damaged-file question keeps a partial file: neither Esc nor the title bar's close
// button may answer it.
void WindowServicesTest::questionWaitsForYesOrNo() {
    QFETCH(int, button);
    QFETCH(int, answer);
    QWidget owner;
    owner.show();
    QtWindowServices services;
    bool openAfterEscape = false;
    bool openAfterClose = false;
    ModalAnswerer<QMessageBox> answerer([&](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_Escape);
        openAfterEscape = box.isVisible();
        box.close();
        openAfterClose = box.isVisible();
        box.button(QMessageBox::StandardButton(button))->click();
    });

    QCOMPARE(services.messageBox(&owner, QStringLiteral("Corrupted?"), style::kYesNoCritical,
                                 QStringLiteral("Quillmere Error!"), {}),
             answer);
    QVERIFY(answerer.answered());
    QVERIFY(openAfterEscape);
    QVERIFY(openAfterClose);
}

void WindowServicesTest::copyFromBox_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("copied");
    QTest::newRow("failure_with_reason")
        << 16 << QStringLiteral("out.txt: Permission denied")
        << QStringLiteral("Quillmere Error!\n\nOutput file name is not correct!\n\n"
                          "out.txt: Permission denied\n");
    QTest::newRow("question_with_reason")
        << 20 << QStringLiteral("INDEX: the input ends in the middle of an entry")
        << QStringLiteral("Quillmere Error!\n\nOutput file name is not correct!\n\n"
                          "INDEX: the input ends in the middle of an entry\n");
    QTest::newRow("no_reason") << 48 << QString()
                               << QStringLiteral(
                                      "Quillmere Error!\n\nOutput file name is not correct!\n");
}

// Ctrl+C on a real box copies what it says as plain text, for a bug report.
void WindowServicesTest::copyFromBox() {
    QFETCH(int, style);
    QFETCH(QString, details);
    QFETCH(QString, copied);
    QWidget owner;
    owner.show();
    QtWindowServices services;
    QGuiApplication::clipboard()->clear();
    QString clipboard;
    ModalAnswerer<QMessageBox> answerer([&](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
        clipboard = QGuiApplication::clipboard()->text();
        box.defaultButton()->click();
    });

    services.messageBox(&owner, QStringLiteral("Output file name is not correct!"), style,
                        QStringLiteral("Quillmere Error!"), details);
    QVERIFY(answerer.answered());
    QCOMPARE(clipboard, copied);
}

void WindowServicesTest::fileDialogs_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("pick"); // empty: cancel
    QTest::addColumn<int>("acceptMode");
    QTest::newRow("open_cancelled")
        << int(FileDialogKind::Open) << "" << int(QFileDialog::AcceptOpen);
    QTest::newRow("open_existing_file")
        << int(FileDialogKind::Open) << "INDEX" << int(QFileDialog::AcceptOpen);
    QTest::newRow("save_cancelled")
        << int(FileDialogKind::SaveAs) << "" << int(QFileDialog::AcceptSave);
    QTest::newRow("save_new_file")
        << int(FileDialogKind::SaveAs) << "new.txt" << int(QFileDialog::AcceptSave);
}

void WindowServicesTest::fileDialogs() {
    QFETCH(int, kind);
    QFETCH(QString, pick);
    QFETCH(int, acceptMode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString remembered = dir.filePath(QStringLiteral("remembered.txt"));
    QFile existing(dir.filePath(QStringLiteral("INDEX")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    QFile(remembered).open(QIODevice::WriteOnly);
    QWidget owner;
    owner.show();
    QtWindowServices services;

    QString title;
    int mode = -1;
    QStringList offered;
    ModalAnswerer<QFileDialog> answerer([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        mode = dialog.acceptMode();
        offered = dialog.selectedFiles();
        if (pick.isEmpty()) {
            dialog.reject();
            return;
        }
        pickFile(dialog, dir.filePath(pick));
        QMetaObject::invokeMethod(&dialog, "accept"); // as the dialog's own button does
    });
    const std::optional<QString> chosen = services.chooseFile(
        &owner, FileDialogKind(kind), QStringLiteral("Enter a new file name"), remembered);

    QVERIFY(answerer.answered());
    QTRY_VERIFY(owner.isActiveWindow());
    QCOMPARE(title, QStringLiteral("Enter a new file name"));
    QCOMPARE(mode, acceptMode);
    QCOMPARE(offered, QStringList{remembered});
    if (pick.isEmpty())
        QVERIFY(!chosen);
    else
        QCOMPARE(chosen.value_or(QStringLiteral("<cancelled>")), dir.filePath(pick));
}

// Steps, each a run of the program that opens a dialog: "open:NAME" and "save:NAME" choose the
// file NAME in the test's folder, "cancel" cancels the Open dialog, "remove:NAME" deletes the
// folder NAME between runs. Then a last run opens the Open dialog with no name.
void WindowServicesTest::dialogOpensInFolderLastUsed_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("opensIn"); // in the test's folder; empty: the working directory
    QTest::newRow("first_run") << QStringList{} << "";
    QTest::newRow("after_open") << QStringList{"open:in/INDEX"} << "in";
    QTest::newRow("after_save") << QStringList{"save:out/new.txt"} << "out";
    QTest::newRow("last_of_both") << QStringList{"save:out/new.txt", "open:in/INDEX"} << "in";
    QTest::newRow("cancel_changes_nothing") << QStringList{"open:in/INDEX", "cancel"} << "in";
    QTest::newRow("folder_gone") << QStringList{"open:in/INDEX", "remove:in"} << "";
}

void WindowServicesTest::dialogOpensInFolderLastUsed() {
    QFETCH(QStringList, steps);
    QFETCH(QString, opensIn);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* folder : {"in", "out"})
        QVERIFY(QDir(dir.path()).mkdir(QLatin1String(folder)));
    QFile index(dir.filePath(QStringLiteral("in/INDEX")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.close();
    QWidget owner;
    owner.show();

    for (const QString& step : steps) {
        const QString name = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QLatin1String("remove:"))) {
            QVERIFY(QDir(dir.filePath(name)).removeRecursively());
            continue;
        }
        QtWindowServices run;
        ModalAnswerer<QFileDialog> answerer([&](QFileDialog& dialog) {
            if (name.isEmpty()) {
                dialog.reject();
                return;
            }
            pickFile(dialog, dir.filePath(name));
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        const FileDialogKind kind =
            step.startsWith(QLatin1String("save:")) ? FileDialogKind::SaveAs : FileDialogKind::Open;
        const std::optional<QString> chosen =
            run.chooseFile(&owner, kind, QStringLiteral("Select an existing index file"), {});
        QVERIFY(answerer.answered());
        QCOMPARE(chosen.has_value(), !name.isEmpty());
    }

    QtWindowServices lastRun;
    QString openedIn;
    ModalAnswerer<QFileDialog> answerer([&](QFileDialog& dialog) {
        openedIn = dialog.directory().absolutePath();
        dialog.reject();
    });
    lastRun.chooseFile(&owner, FileDialogKind::Open,
                       QStringLiteral("Select an existing index file"), {});
    QVERIFY(answerer.answered());
    const QString expected = opensIn.isEmpty() ? QDir::currentPath() : dir.filePath(opensIn);
    QCOMPARE(openedIn, expected);
    // Kept in the program's file of the user's settings, for its next start.
    if (!opensIn.isEmpty()) {
        QFile kept(m_settings->filePath(QStringLiteral("Quillmere/quillmere.conf")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().contains(expected.toUtf8()));
    }
}

void WindowServicesTest::waitCursorIsOneLevelDeep() {
    QWidget window;
    QtWindowServices services;
    services.setMousePointer(window, pointer::kWait);
    services.setMousePointer(window, pointer::kWait);
    QCOMPARE(ui::test::currentCursor(), QStringLiteral("wait"));
    services.setMousePointer(window, pointer::kDefault);
    QCOMPARE(ui::test::currentCursor(), QStringLiteral("arrow"));
    services.setMousePointer(window, pointer::kDefault);
    QCOMPARE(ui::test::currentCursor(), QStringLiteral("arrow"));
}

void WindowServicesTest::repaintIsImmediate() {
    QLabel label(QStringLiteral("Starting..."));
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    PaintCounter counter;
    label.installEventFilter(&counter);

    // Without returning to the event loop, as during a conversion.
    label.setText(QStringLiteral("Converting directory: win95/sounds..."));
    QtWindowServices().repaintNow(label);
    QCOMPARE(counter.count, 1);
}

// A name with no space to break at, wider than any box may be: it shows shortened in its middle,
// its start and its end readable, never clipped at the box's edge; Ctrl+C copies it whole.
void WindowServicesTest::longNameShortenedInItsMiddle() {
    const QString name = QStringLiteral("/srv/") + QString(250, QLatin1Char('x')) +
                         QStringLiteral("/end-of-the-name.txt");
    const QString details = name + QStringLiteral(": No such file or directory");
    auto box = ui::makeMessageBox(nullptr, QStringLiteral("Input file not found!"),
                                  style::kCritical, QStringLiteral("Quillmere Error!"), details);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    auto* reason = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(reason);
    const QString shown = reason->text();
    QVERIFY2(shown.startsWith(QLatin1String("/srv/xxx")), qPrintable(shown));
    QVERIFY2(shown.contains(QLatin1String("end-of-the-name.txt: No such file or directory")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown)); // the ellipsis
    // Every line of it within the box as drawn.
    const QRect inBox = QRect(reason->mapTo(box.get(), QPoint(0, 0)), reason->size());
    QVERIFY(box->rect().contains(inBox));
    const int drawn =
        reason->fontMetrics().horizontalAdvance(shown.section(QLatin1Char(' '), 0, 0));
    QVERIFY2(drawn <= reason->contentsRect().width(),
             qPrintable(QStringLiteral("%1 of %2 in a box of %3")
                            .arg(drawn)
                            .arg(reason->contentsRect().width())
                            .arg(box->width())));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box.get(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->text().contains(details));
}

void WindowServicesTest::reasonReadsInFewLines_data() {
    QTest::addColumn<int>("pathLength");
    QTest::addColumn<int>("mostLines");
    // The reason of the README's picture, on one line.
    QTest::newRow("short_path") << 20 << 1;
    QTest::newRow("path_of_200") << 200 << 3;
}

// A box is wide enough for its reason: a long path reads in a few lines, not a narrow column.
void WindowServicesTest::reasonReadsInFewLines() {
    QFETCH(int, pathLength);
    QFETCH(int, mostLines);
    QString path = QStringLiteral("/srv/archive");
    for (int folder = 1; path.size() < pathLength; ++folder)
        path += QStringLiteral("/folder%1").arg(folder);
    path = path.left(pathLength - 4) + QStringLiteral(".txt");
    QCOMPARE(path.size(), pathLength);
    const auto box = ui::makeMessageBox(nullptr, QStringLiteral("Output file name is not correct!"),
                                        style::kCritical, QStringLiteral("Quillmere Error!"),
                                        path + QStringLiteral(": Permission denied"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));

    const auto* reason = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(reason);
    // As the label lays its text out at the width the box gave it: the rows it adds to the one
    // row it takes where nothing limits its width.
    const int needed = reason->heightForWidth(reason->width());
    const int lines = 1 + qRound(double(needed - reason->heightForWidth(QWIDGETSIZE_MAX)) /
                                 reason->fontMetrics().lineSpacing());
    QVERIFY2(lines <= mostLines,
             qPrintable(
                 QStringLiteral("%1 lines in a box %2 pixels wide").arg(lines).arg(box->width())));
    QVERIFY(reason->height() >= needed);
    QVERIFY(box->width() <= box->screen()->availableGeometry().width());
}

void WindowServicesTest::dialogsInTheWindowsFace() {
    const QFont face = ui::windowFont();
    const auto box = ui::makeMessageBox(nullptr, QStringLiteral("Input file not found!"),
                                        style::kCritical, QStringLiteral("Quillmere Error!"));
    const auto dialog = ui::makeFileDialog(nullptr, FileDialogKind::Open,
                                           QStringLiteral("Select an existing index file"), {});
    for (const QWidget* window :
         {static_cast<const QWidget*>(box.get()), static_cast<const QWidget*>(dialog.get())}) {
        QCOMPARE(window->font().family(), face.family());
        QCOMPARE(window->font().pixelSize(), face.pixelSize());
    }
}

// A window deleted while its box or dialog exists takes them with it; the handles then hold
// nothing and delete nothing twice.
void WindowServicesTest::dialogGoesWithItsOwner() {
    auto* owner = new QWidget;
    const auto box = ui::makeMessageBox(owner, QStringLiteral("Transformation aborted."),
                                        style::kExclamation, QStringLiteral("Quillmere"));
    const auto dialog = ui::makeFileDialog(owner, FileDialogKind::SaveAs,
                                           QStringLiteral("Enter a new file name"), {});
    QVERIFY(box && dialog);
    QCOMPARE(box->parentWidget(), owner);
    delete owner;
    QVERIFY(!box);
    QVERIFY(!dialog);
}

QTEST_MAIN(WindowServicesTest)
#include "WindowServicesTest.moc"
