// The window services on Qt Widgets.
#pragma once

#include "WindowServices.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QFileDialog;
class QMessageBox;

namespace quillmere::ui {

// A dialog whose only owner is its Qt parent. The handle deletes it when it goes out of scope,
// unless it is gone already: a parent that is deleted while its dialog is open takes the dialog
// with it. Without a parent the handle is the owner.
template <typename Dialog> class DialogHandle {
public:
    explicit DialogHandle(Dialog* dialog) : m_dialog(dialog) {}
    DialogHandle(DialogHandle&& other) noexcept : m_dialog(std::exchange(other.m_dialog, {})) {}
    DialogHandle(const DialogHandle&) = delete;
    DialogHandle& operator=(const DialogHandle&) = delete;
    DialogHandle& operator=(DialogHandle&&) = delete;
    ~DialogHandle() { delete m_dialog.data(); }

    Dialog* get() const { return m_dialog.data(); }
    Dialog* operator->() const { return m_dialog.data(); }
    explicit operator bool() const { return !m_dialog.isNull(); }

private:
    QPointer<Dialog> m_dialog;
};

// Spares the display a paint per caption when captions follow each other faster than a screen
// refreshes: each paint of a label costs a round trip to the display server, and a conversion
// may announce thousands of directories a second. A request paints at once when the last paint
// is at least kInterval old; otherwise the paint is owed and made by the next request that comes
// late enough, or by paintOwed(), which the services call before any box or dialog shows.
class RepaintThrottle {
public:
    static constexpr qint64 kIntervalMs = 15;
    // Milliseconds from any fixed start.
    using Clock = std::function<qint64()>;

    explicit RepaintThrottle(Clock clock = {});
    // The default clock refers to this object.
    RepaintThrottle(const RepaintThrottle&) = delete;
    RepaintThrottle& operator=(const RepaintThrottle&) = delete;

    void request(QWidget& widget);
    void paintOwed();
    // Paints what is owed if the last paint is at least kInterval old.
    void paintOwedWhenDue();

private:
    void paint(QWidget& widget);

    Clock m_clock;
    QElapsedTimer m_elapsed;
    std::optional<qint64> m_lastPaint; // none before the first paint
    QPointer<QWidget> m_owed;
};

class QtWindowServices : public WindowServices {
public:
    explicit QtWindowServices(RepaintThrottle::Clock clock = {});
    QtWindowServices(const QtWindowServices&) = delete;
    QtWindowServices& operator=(const QtWindowServices&) = delete;
    // Gives back a wait cursor still shown, so it cannot outlive its window.
    ~QtWindowServices() override;

    int messageBox(QWidget* owner, const QString& prompt, int style, const QString& title,
                   const QString& details) override;
    std::optional<QString> chooseFile(QWidget* owner, FileDialogKind kind, const QString& title,
                                      const QString& fileName) override;
    void repaintNow(QWidget& widget) override;
    void repaintWhenDue() override;
    void setMousePointer(QWidget& window, int pointer) override;

    // Makes a paint that repaintNow() put off; a box or a dialog does this before it shows.
    void paintOwed();

private:
    bool m_waitCursor = false;
    RepaintThrottle m_throttle;
};

// The message box for `style`, ready to run: icon, buttons, default button, plain-text prompt
// and `details` below it, the windows' face. Ctrl+C copies its title and texts; a Yes/No
// question is answered by Yes or No only, never by Esc or the close button.
DialogHandle<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt, int style,
                                         const QString& title, const QString& details = {});

// The picture of the icon that `style` asks for, drawn for a screen of `pixelRatio`: Qt's own
// are bitmaps, enlarged and soft on dense screens. It is 32 pixels square before the ratio, the
// size Qt's bitmaps are shown at whatever the style asks for, so a box is laid out as with them.
// Null for a style without an icon.
QPixmap messageBoxPicture(int style, qreal pixelRatio);

// The Open or Save As dialog, with `fileName` (when there is one) as its initial selection, in
// the windows' face.
DialogHandle<QFileDialog> makeFileDialog(QWidget* owner, FileDialogKind kind, const QString& title,
                                         const QString& fileName);

} // namespace quillmere::ui
