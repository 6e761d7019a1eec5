// The window services on Qt Widgets.
#pragma once

#include "WindowServices.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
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

class QtWindowServices : public WindowServices {
public:
    QtWindowServices();
    QtWindowServices(const QtWindowServices&) = delete;
    QtWindowServices& operator=(const QtWindowServices&) = delete;
    // Gives back a wait cursor still shown, so it cannot outlive its window.
    ~QtWindowServices() override;

    int messageBox(QWidget* owner, const QString& prompt, int style, const QString& title,
                   const QString& details) override;
    std::optional<QString> chooseFile(QWidget* owner, FileDialogKind kind, const QString& title,
                                      const QString& fileName) override;
    void repaintNow(QWidget& widget) override;
    void setMousePointer(QWidget& window, int pointer) override;

private:
    bool m_waitCursor = false;
};

// The message box for `style`, ready to run: icon, buttons, default button, plain-text prompt
// and `details` below it, the windows' face. Ctrl+C copies its title and texts; a Yes/No
// question is answered by Yes or No only, never by Esc or the close button.
DialogHandle<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt, int style,
                                         const QString& title, const QString& details = {});

// The Open or Save As dialog, with `fileName` (when there is one) as its initial selection, in
// the windows' face.
DialogHandle<QFileDialog> makeFileDialog(QWidget* owner, FileDialogKind kind, const QString& title,
                                         const QString& fileName);

} // namespace quillmere::ui
