#include "MessageBoxPictures.h"

#include "MessageBoxStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace quillmere::ui {

namespace {

// The pictures are drawn from shapes rather than from a font's glyphs, so they look alike
// whatever faces the desktop has. Each casts a soft shadow to the lower right, as the classic
// boxes' icons did.
constexpr int kPictureSize = 32;
const QColor kShadow(0, 0, 0, 60);

// A disc of `light` shading to `dark` towards its lower right, ringed in `rim`.
void drawDisc(QPainter& painter, const QColor& light, const QColor& dark, const QColor& rim) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    painter.drawEllipse(QRectF(3, 3, 28, 28));
    QRadialGradient face(QPointF(11, 10), 20);
    face.setColorAt(0, light);
    face.setColorAt(1, dark);
    painter.setBrush(face);
    painter.setPen(QPen(rim, 1));
    painter.drawEllipse(QRectF(1.5, 1.5, 27, 27));
}

void drawStop(QPainter& painter) {
    drawDisc(painter, QColor(0xff, 0x60, 0x50), QColor(0xc0, 0x10, 0x10), QColor(0x70, 0, 0));
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10, 10), QPointF(20, 20));
    painter.drawLine(QPointF(20, 10), QPointF(10, 20));
}

void drawExclamation(QPainter& painter) {
    QPainterPath triangle;
    triangle.moveTo(16, 2.5);
    triangle.lineTo(29.5, 27.5);
    triangle.lineTo(2.5, 27.5);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    painter.drawPath(triangle.translated(1.5, 1.5));
    QLinearGradient face(QPointF(16, 2.5), QPointF(16, 27.5));
    face.setColorAt(0, QColor(0xff, 0xe8, 0x60));
    face.setColorAt(1, QColor(0xf2, 0xb8, 0x00));
    painter.setBrush(face);
    painter.setPen(QPen(QColor(0x30, 0x28, 0), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(14.4, 9.5, 3.2, 11), 1.6, 1.6);
    painter.drawEllipse(QPointF(16, 23.8), 1.8, 1.8);
}

const QColor kBlueLight(0x5a, 0x9c, 0xf0);
const QColor kBlueDark(0x16, 0x4c, 0xb0);
const QColor kBlueRim(0x0c, 0x2a, 0x66);

void drawInformation(QPainter& painter) {
    drawDisc(painter, kBlueLight, kBlueDark, kBlueRim);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(15, 8.5), 2.2, 2.2);
    painter.drawRoundedRect(QRectF(13.2, 12.5, 3.6, 11), 1.2, 1.2);
}

void drawQuestion(QPainter& painter) {
    drawDisc(painter, kBlueLight, kBlueDark, kBlueRim);
    // A hook over the top and down the right, back to the middle, then a short stem.
    QPainterPath hook;
    hook.arcMoveTo(QRectF(10.5, 6, 9, 9), 160);
    hook.arcTo(QRectF(10.5, 6, 9, 9), 160, -250);
    hook.lineTo(15, 17.5);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(hook);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(15, 22), 2, 2);
}

} // namespace

QPixmap messageBoxPicture(int flags, qreal pixelRatio) {
    void (*draw)(QPainter&) = nullptr;
    switch (flags & style::kIconMask) {
    case style::kStopIcon:
        draw = drawStop;
        break;
    case style::kQuestionIcon:
        draw = drawQuestion;
        break;
    case style::kExclamationIcon:
        draw = drawExclamation;
        break;
    case style::kInformationIcon:
        draw = drawInformation;
        break;
    default:
        return {};
    }
    const int pixels = qRound(kPictureSize * pixelRatio);
    QPixmap picture(pixels, pixels);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return picture;
}

} // namespace quillmere::ui
