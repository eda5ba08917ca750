#include "app/dialogs/print_poster_dialog.h"

#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace {

// Longest side of the picture handed to the printer: a page at 600 dpi
// needs less, and a panorama of several hundred megapixels must not be
// copied whole.
constexpr int kMaxPrintSide = 8000;

// The image as opaque RGB, sampled down to kMaxPrintSide; pixels without
// data become paper white.
QImage printPicture(const orx::PanoImage& image)
{
    const double scale = std::min(1.0, double(kMaxPrintSide) / std::max(image.width, image.height));
    const int w = std::max(1, int(image.width * scale)), h = std::max(1, int(image.height * scale));
    QImage out(w, h, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const bool s16 = image.bytesPerPixel == 8;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = image.rows[std::min(image.height - 1, int(y / scale))];
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(image.width - 1, int(x / scale));
            int b, g, r, t;
            if (s16) {
                const auto* p = reinterpret_cast<const uint16_t*>(row) + 4 * size_t(sx);
                b = p[0] >> 8, g = p[1] >> 8, r = p[2] >> 8, t = p[3] >> 8;
            } else {
                const unsigned char* p = row + 4 * size_t(sx);
                b = p[0], g = p[1], r = p[2], t = p[3];
            }
            dst[x] = t == 255 ? qRgb(255, 255, 255) : qRgb(r, g, b);
        }
    }
    return out;
}

} // namespace

PrintPosterDialog::PrintPosterDialog(QWidget* parent, orx::PanoImage* image, int sourceKind, void* displayTransform,
                                     unsigned char* iccProfile, int iccLength)
    : parent_(parent), image_(image), sourceKind_(sourceKind), displayTransform_(displayTransform),
      iccProfile_(iccProfile), iccLength_(iccLength)
{
}

QRectF PrintPosterDialog::fitted(QSizeF image, QSizeF page)
{
    if (image.isEmpty() || page.isEmpty())
        return {};
    const double s = std::min(page.width() / image.width(), page.height() / image.height());
    const QSizeF size(image.width() * s, image.height() * s);
    return {QPointF((page.width() - size.width()) / 2, (page.height() - size.height()) / 2), size};
}

bool PrintPosterDialog::paint(QPaintDevice* device) const
{
    if (!image_ || !image_->rows || image_->width < 1 || image_->height < 1)
        return false;
    QImage picture = printPicture(*image_);
    if (picture.isNull())
        return false;
    if (displayTransform_)
        orx::ColorManagement::applyDisplayTransform(displayTransform_, &picture, 0, 0, picture.width(),
                                                    picture.height(), true);
    QPainter painter;
    if (!painter.begin(device))
        return false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted(picture.size(), QSizeF(device->width(), device->height())), picture);
    return painter.end();
}

int PrintPosterDialog::exec()
{
    if (!image_ || image_->width < 1 || image_->height < 1)
        return QDialog::Rejected;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(image_->width >= image_->height ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, parent_);
    dialog.setWindowTitle(QObject::tr("Panorama drucken"));
    if (dialog.exec() != QDialog::Accepted)
        return QDialog::Rejected;
    return paint(&printer) ? QDialog::Accepted : QDialog::Rejected;
}
