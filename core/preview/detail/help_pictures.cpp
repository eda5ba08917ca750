// The help panel's built-in pictures, drawn once on first use. Strokes
// only, no fonts, so they need no running application.
#include "core/preview/detail/help_texts.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace orx::detail {

namespace {

// QImage ARGB32 words (0xAARRGGBB) to the stored order: red lowest, alpha on top.
std::vector<unsigned> toWords(const QImage& img)
{
    std::vector<unsigned> out;
    out.reserve(size_t(img.width()) * size_t(img.height()));
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t p = row[x];
            out.push_back((p & 0xFF000000u) | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu));
        }
    }
    return out;
}

std::vector<unsigned> drawMouse()
{
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(0);
    QPainter p(&img);
    const QColor outline(0x30, 0x28, 0x20);
    p.setPen(QPen(outline, 2));
    p.setBrush(QColor(0xE8, 0xDC, 0xC0));
    p.drawRoundedRect(QRect(14, 4, 36, 56), 16, 16);
    // Split between the two buttons and the buttons' lower edge.
    p.drawLine(32, 5, 32, 26);
    p.drawLine(15, 26, 49, 26);
    p.setPen(QPen(QColor(0x20, 0x20, 0x80), 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(19, 22);
    a.lineTo(23, 10);
    a.lineTo(27, 22);
    a.moveTo(21, 17);
    a.lineTo(25, 17);
    p.drawPath(a);
    QPainterPath b;
    b.moveTo(37, 10);
    b.lineTo(37, 22);
    b.lineTo(42, 22);
    b.quadTo(45, 19, 42, 16);
    b.lineTo(37, 16);
    b.moveTo(37, 10);
    b.lineTo(41, 10);
    b.quadTo(44, 13, 41, 16);
    p.drawPath(b);
    p.end();
    return toWords(img);
}

// A round blue button with a white arrow; down: pointing to the lower left.
std::vector<unsigned> drawIcon(bool down)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(0);
    QPainter p(&img);
    p.setPen(QPen(QColor(0x10, 0x30, 0x80), 1));
    p.setBrush(QColor(0x30, 0x70, 0xE0));
    p.drawEllipse(QRect(0, 0, 15, 15));
    p.setPen(QPen(Qt::white, 2));
    if (down) {
        p.drawLine(11, 4, 5, 10);
        p.drawLine(5, 10, 5, 6);
        p.drawLine(5, 10, 9, 10);
    } else {
        p.drawLine(5, 10, 11, 4);
        p.drawLine(11, 4, 7, 4);
        p.drawLine(11, 4, 11, 8);
    }
    p.end();
    return toWords(img);
}

} // namespace

const unsigned* illustrationPixels()
{
    static const std::vector<unsigned> pixels = drawMouse();
    return pixels.data();
}

const unsigned* unfoldIconPixels()
{
    static const std::vector<unsigned> pixels = drawIcon(true);
    return pixels.data();
}

const unsigned* foldIconPixels()
{
    static const std::vector<unsigned> pixels = drawIcon(false);
    return pixels.data();
}

} // namespace orx::detail
