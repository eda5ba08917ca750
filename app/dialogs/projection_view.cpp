/*
 * Resamples a panorama into a 32-bit preview bitmap and holds the arithmetic for mouse panning and
 * for rating the output resolution. renderProjectionPreview fits the view into the bitmap, paints
 * background and frame, and passes the engine a record on its own stack along with
 * mapLinePreviewQImage. The engine calls back with a source position for each view column, and
 * sample() turns it into one packed colour. The callbacks share that record and only read it.
 * resolutionSteps measures the two steps that rateResolution grades and ratingText puts into
 * words.
 */
#include "app/dialogs/projection_view.h"

#include "core/image/samplers.h"
#include "core/projection/images/panorama_transform.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

uint32_t pack8(const orx::RGBA8& p)
{
    return uint32_t(p.v[0]) | uint32_t(p.v[1]) << 8 | uint32_t(p.v[2]) << 16 | uint32_t(p.v[3]) << 24;
}

// Keeps the high byte of each channel without rounding, 0x12FF becoming 0x12, just as the nearest
// branch of sample() does for 16-bit images.
uint32_t narrow16(const orx::RGBA16& p)
{
    return uint32_t(p.v[0] >> 8) | uint32_t(p.v[1] >> 8) << 8 | uint32_t(p.v[2] >> 8) << 16 |
           uint32_t(p.v[3] >> 8) << 24;
}

template <typename Pixel>
void interpolated(orx::PanoImage& img, int mode, bool wrap, double x, double y, Pixel& out)
{
    // With wrap, only bicubic and alpha bilinear have a call of their own; other modes fall back
    // to plain bilinear. Nearest does not get here because sample() handles it first.
    if (!wrap) {
        orx::pixelByMode(img, mode, x, y, out);
    } else if (mode == orx::IM_BICUBIC) {
        img.pixelBicubicWrapHorzRGBAi(x, y, out);
    } else if (mode == orx::IM_BILINEAR_ALPHA) {
        img.pixelBilinearAlphaWrapHorzRGBAi(x, y, out);
    } else {
        img.pixelBilinearWrapHorzRGBAi(x, y, out);
    }
}

// One sample as 0xAARRGGBB (8 bits per channel).
uint32_t sample(orx::PanoImage& img, int mode, bool wrap, double x, double y)
{
    const bool wide = img.bytesPerPixel == 8;
    if (mode == orx::IM_NEAREST) {
        if (wrap) {
            // Rounding can leave a position a hair outside a full turn. With width 1000, x = 1000
            // becomes 999.99999 and reads column 999 instead of coming out white.
            if (x > -1e-5 && x < 0.0)
                x = 0.0;
            else if (x >= img.width && x < img.width + 1e-5)
                x = img.width - 1e-5;
        }
        // The negated test also rejects NaN, and x >= 0.0 is needed beside the cast because -0.5
        // would truncate to column 0. The opaque white returned here ends up white in
        // mapLinePreviewQImage with or without wrap.
        if (!(x >= 0.0 && int(x) < img.width && y >= 0.0 && int(y) < img.height))
            return 0xFFFFFFFFu;
        const int cx = int(x), cy = int(y);
        if (wide) {
            const auto* p = reinterpret_cast<const uint16_t*>(img.rows[cy]) + 4 * size_t(cx);
            return uint32_t(p[0] >> 8) | uint32_t(p[1] >> 8) << 8 | uint32_t(p[2] >> 8) << 16 |
                   uint32_t(p[3] >> 8) << 24;
        }
        return reinterpret_cast<const uint32_t*>(img.rows[cy])[cx];
    }
    if (wide) {
        orx::RGBA16 o;
        interpolated(img, mode, wrap, x, y, o);
        return narrow16(o);
    }
    orx::RGBA8 o;
    interpolated(img, mode, wrap, x, y, o);
    return pack8(o);
}

} // namespace

void mapLinePreviewQImage(int image, int y, int x0, int x1, orx::_t2DR* points, void* user)
{
    auto* info = static_cast<_QtPreviewLineInfo*>(user);
    if (!info || !info->images || image < 0 || size_t(image) >= info->images->size())
        return;
    orx::PanoImage* src = (*info->images)[size_t(image)];
    if (!src)
        return;
    const int row = y + info->yOffset;
    uint32_t* out = nullptr;
    if (info->target) {
        if (row < 0 || row >= info->target->height)
            return;
        out = reinterpret_cast<uint32_t*>(info->target->rows[row]);
    } else {
        if (!info->bitmap || row < 0 || row >= info->bitmap->height())
            return;
        // scanLine() detaches a QImage that shares its data; the fill in renderProjectionPreview
        // has already done so before the engine starts the callbacks.
        out = reinterpret_cast<uint32_t*>(info->bitmap->scanLine(row));
    }
    const int width = info->target ? info->target->width : info->bitmap->width();
    for (int x = x0; x < x1; ++x) {
        const int col = x + info->xOffset;
        if (col < 0 || col >= width)
            continue;
        // The points are indexed by the view column itself, not from x0; only the bitmap column is
        // shifted. With xOffset 11, view column 0 reads points[0] and writes out[11].
        const orx::_t2DR& p = points[x];
        if (p.z < 0.0) {
            out[col] = 0xFFFFFFu;
            continue;
        }
        const uint32_t s = sample(*src, info->mode, info->wrap, p.x, p.y);
        // Outside a partial panorama the stored colour means nothing; in a
        // full turn every column holds one.
        out[col] = !info->wrap && (s >> 24) == 255 ? 0xFFFFFFu : (s & 0xFFFFFFu);
    }
}

PreviewPlacement renderProjectionPreview(orx::PanoramaTransform& view, orx::PanoImage* source, QImage* bitmap,
                                         int outputWidth, int outputHeight, int mode, bool wrap, QRgb frameColour,
                                         void* displayTransform)
{
    PreviewPlacement placed;
    if (!bitmap || !source || bitmap->width() <= 2 || bitmap->height() <= 2)
        return placed;
    const int bw = bitmap->width(), bh = bitmap->height();
    int w = outputWidth, h = outputHeight, xo = 0, yo = 0;
    // w and h go in as the output size and come back fitted. In a 102 x 52 bitmap the view gets at
    // most 100 x 50; one that fills this starts at (1, 1), with the frame in columns 0 and 101 and
    // rows 0 and 51.
    view.fitSizeIntoRectangle(w, h, xo, yo, bw - 2, bh - 2);
    xo += 1;
    yo += 1;
    bitmap->fill(0xFFFFFFu);
    auto put = [&](int x, int y) {
        if (x >= 0 && x < bw && y >= 0 && y < bh)
            reinterpret_cast<uint32_t*>(bitmap->scanLine(y))[x] = frameColour;
    };
    for (int y = yo - 1; y <= yo + h; ++y) {
        put(xo - 1, y);
        put(xo + w, y);
    }
    for (int x = xo; x <= xo + w - 1; ++x) {
        put(x, yo - 1);
        put(x, yo + h);
    }
    if (w > 0 && h > 0) {
        std::vector<orx::PanoImage*> images{source};
        _QtPreviewLineInfo info;
        info.images = &images;
        info.bitmap = bitmap;
        info.xOffset = xo;
        info.yOffset = yo;
        info.mode = mode;
        info.wrap = wrap;
        view.transform(mapLinePreviewQImage, &info, w, h, true);
    }
    if (displayTransform)
        orx::ColorManagement::applyDisplayTransform(displayTransform, bitmap, 0, 0, bw, bh, true);
    placed.drawn = true;
    placed.xOffset = xo;
    placed.yOffset = yo;
    placed.width = w;
    placed.rows = h;
    return placed;
}

// A step below 1 means that neighbouring output pixels lie less than one panorama pixel apart. The
// order of the tests matters: centre 1.2 with corner 0.3 is still Good, while centre 0.9 gives
// Sufficient with corner 0.7 and Poor with corner 0.5.
ResolutionRating rateResolution(double centreStep, double cornerStep)
{
    if (centreStep >= 1 && cornerStep >= 1)
        return ResolutionRating::VeryGood;
    if (centreStep >= 1)
        return ResolutionRating::Good;
    if (cornerStep > 0.6)
        return ResolutionRating::Sufficient;
    return ResolutionRating::Poor;
}

QString ratingText(ResolutionRating rating)
{
    switch (rating) {
    case ResolutionRating::VeryGood:
        return QCoreApplication::translate("QObject", "Sehr gut");
    case ResolutionRating::Good:
        return QCoreApplication::translate("QObject", "Gut");
    case ResolutionRating::Sufficient:
        return QCoreApplication::translate("QObject", "Ausreichend (leicht interpoliert)");
    case ResolutionRating::Poor:
        break;
    }
    return QCoreApplication::translate("QObject", "Schlecht (stark interpoliert bzw. vergrößert)");
}

void resolutionSteps(orx::PanoramaTransform& view, double pan, double tilt, double hfov, int outputWidth, int rows,
                     double* centreStep, double* cornerStep)
{
    double p = pan * kDeg, t = tilt * kDeg, f = hfov * kDeg;
    orx::PanoramaTransform::testConstraints(&p, &t, &f, &view);
    int rw = 0, rh = 0;
    view.getRenderSize(rw, rh);
    const int W = outputWidth, H = rows;
    orx::_t2DR a{double(W / 2), double(H / 2), 0.0}, b{double(W / 2 + 1), double(H / 2), 0.0};
    orx::_t2DR c{0.0, 0.0, 0.0}, d{1.0, 0.0, 0.0};
    for (orx::_t2DR* q : {&a, &b, &c, &d})
        view.transform(*q, p, t, f, rw, rh);
    if (centreStep)
        *centreStep = std::fabs(b.x - a.x);
    if (cornerStep)
        *cornerStep = std::fabs(d.x - c.x);
}

int panCursorCode(int dx, int dy)
{
    // Codes of app/shell/cursor_codes.h.
    constexpr int kMove = 3, kLeft = 9, kRight = 10, kUp = 11, kDown = 12, kLeftUp = 13, kRightUp = 14,
                  kLeftDown = 15, kRightDown = 16;
    if (dx == 0 && dy == 0)
        return kMove;
    const int a = std::abs(dy);
    // Positive dy points down. An axis wins when the other offset is under a quarter of it: (100,
    // 20) gives 80 < 100, so right; (100, 30) gives 120, fails that test and ends as right-down.
    // dy is not 0 below the two horizontal tests, which catch that case.
    if (4 * a < dx)
        return kRight;
    if (4 * a < -dx)
        return kLeft;
    if (dy >= 0) {
        if (4 * dx > dy)
            return kRightDown;
        if (-4 * dx > dy)
            return kLeftDown;
        return kDown;
    }
    if (4 * dx > a)
        return kRightUp;
    if (-4 * dx > a)
        return kLeftUp;
    return kUp;
}

void panStep(double* pan, double* tilt, double hfov, int dx, int dy, double milliseconds)
{
    // The clamp limits the speed to one hfov per second. With hfov 90, dx 100 over 500 ms adds 1 x
    // 45 x 0.5 = 22.5 degrees, so a pan of 350 becomes 372.5 and wraps to 12.5.
    dx = std::clamp(dx, -200, 200);
    dy = std::clamp(dy, -200, 200);
    *pan += dx / 100.0 * (hfov / 2) * milliseconds / 1000.0;
    *tilt += dy / 100.0 * (hfov / 2) * milliseconds / 1000.0;
    while (*pan < 0)
        *pan += 360;
    while (*pan >= 360)
        *pan -= 360;
    while (*tilt < -180)
        *tilt += 360;
    while (*tilt >= 180)
        *tilt -= 360;
}
