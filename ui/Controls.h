// The main window's own kinds of control, where Qt's do not draw or behave as the window needs:
// the outline `Shape1`, the frame `Formato`, the status line `Stato`, and the two file name
// boxes, which take a file dropped on them and can be held still while a conversion runs.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace quillmere::ui {

// `Shape1`: a rectangle outline, one device pixel wide, unfilled. Pure decoration: it takes no
// input, so clicks reach the labels it frames.
class RectangleOutline : public QWidget {
public:
    RectangleOutline(const QColor& colour, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// `Formato`: a frame whose border runs along the edges of its rectangle, with its caption on
// the top edge, as the design draws it. Qt's styles differ here: some put the caption above a
// filled panel, lower down.
class FrameBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// `Stato`: a status bar to assistive technology, which reads its changes as news of the work
// going on. The caption may change many times a second while a conversion runs; a screen reader
// that announced each would never be quiet. What it is told changes at most once a second, and
// at once when a new phase begins (a conversion starts, saves, ends).
class StatusLabel : public QLabel {
public:
    static constexpr int kAnnouncementIntervalMs = 1000;

    StatusLabel(const QString& caption, QWidget* parent);

    // A caption that is news of its own: told at once.
    void setPhase(const QString& caption);
    // A caption on the way: told when the interval since the last announcement is over, if it
    // is still the caption then.
    void setCaption(const QString& caption);

private:
    void announce();

    QElapsedTimer m_announced;
    QTimer m_due;
};

// `InputFile` and `OutputFile`: a file dropped on the box replaces its text with the file's
// local path, and so runs the enabling rule like any other change. While held, nothing changes
// its text: typing, pasting, dropping, or a screen reader's edit.
class FileNameBox : public QLineEdit {
public:
    explicit FileNameBox(QWidget* parent);

    void hold(bool held);
    bool held() const { return m_held; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_held = false;
};

// The buttons of `window` (its option buttons, its >> buttons) are pressed and toggled by
// assistive technology only while the window is not busy.
void holdControlsOf(QWidget& window);
// Marks `window` busy, or no longer, for its buttons and for assistive technology, which may tell
// its user to wait.
void setBusy(QWidget& window, bool busy);

} // namespace quillmere::ui
