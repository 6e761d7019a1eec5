// The window services on Qt Widgets.
#pragma once

#include "WindowServices.h"

#include <memory>

class QFileDialog;
class QMessageBox;

namespace quillmere::ui {

class QtWindowServices : public WindowServices {
public:
    QtWindowServices() = default;
    QtWindowServices(const QtWindowServices&) = delete;
    QtWindowServices& operator=(const QtWindowServices&) = delete;
    // Gives back a wait cursor still shown, so it cannot outlive its window.
    ~QtWindowServices() override;

    int messageBox(QWidget* owner, const QString& prompt, int style, const QString& title) override;
    std::optional<QString> chooseFile(QWidget* owner, FileDialogKind kind, const QString& title,
                                      const QString& fileName) override;
    void repaintNow(QWidget& widget) override;
    void setMousePointer(QWidget& window, int pointer) override;

private:
    bool m_waitCursor = false;
};

// The message box for `style`, ready to run: icon, buttons, default button, plain-text prompt.
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* owner, const QString& prompt, int style,
                                            const QString& title);

// The Open or Save As dialog, with `fileName` (when there is one) as its initial selection.
std::unique_ptr<QFileDialog> makeFileDialog(QWidget* owner, FileDialogKind kind,
                                            const QString& title, const QString& fileName);

} // namespace quillmere::ui
