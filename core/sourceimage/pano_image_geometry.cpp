// Geometric operations of a source image: reduced copies, crops, turns,
// mirrors, border growth and shrinking, affine and quadrilateral warps.

#include "core/sourceimage/pano_image.h"

#include "core/registration/image_distortion.h"
#include "core/sourceimage/detail/no_data16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace orx {

namespace {

constexpr double kPi = 3.141592653589793;

// Four channels of 8 or 16 bits are what the pixel readers and the word-wise turns below can
// handle; any other depth is refused before work starts.
bool workingFormat(const tbaseImageData& img)
{
    return img.hasStorage() && (img.bytesPerPixel == 4 || img.bytesPerPixel == 8);
}

// Sets every byte, transparency included, to 0xFF, the mark this code uses for a pixel without
// source. It goes through the row pointers, so it doesn't depend on the rows lying next to each
// other.
void fillAllOnes(tbaseImageData& img)
{
    const size_t rowBytes = size_t(img.width) * size_t(img.bytesPerPixel);
    for (int y = 0; y < img.height; ++y)
        std::memset(img.rows[y], 0xFF, rowBytes);
}

// Mode 0 stands for an image without distortion data, so callers can pass the result on without a
// null check.
int lensMode(const BaseImage& img)
{
    return (img.hasDistortion && img.distortion) ? img.distortion->getDistortionMode() : 0;
}

// The pixel is built in a local and copied bytewise, so out needs no particular alignment but must
// have room for sizeof(Pixel) bytes.
template <typename Pixel>
void sampleBilinear(const tbaseImageData& src, double x, double y, unsigned char* out)
{
    Pixel p;
    src.pixelBilinearRGBAi<Pixel>(x, y, p);
    std::memcpy(out, &p, sizeof p);
}

void sampleInto(const tbaseImageData& src, double x, double y, unsigned char* out)
{
    if (src.bytesPerPixel == 8)
        sampleBilinear<RGBA16>(src, x, y, out);
    else
        sampleBilinear<RGBA8>(src, x, y, out);
}

} // namespace

// ---------------------------------------------------------------- new images

PanoImage* PanoImage::scale(int f, bool to8bit, bool roundUp) const
{
    if (!workingFormat(*this))
        return nullptr;
    // A factor below 1 is treated as 1, which also keeps the divisions below from dividing by
    // zero.
    f = std::max(f, 1);
    // Width 10 with factor 4 gives 2 columns rounded down, leaving out source columns 8 and 9, or
    // 3 rounded up, where the last block starts at 8 and reaches past the edge.
    int w = roundUp ? (width + f - 1) / f : width / f;
    int h = roundUp ? (height + f - 1) / f : height / f;
    // A factor larger than the image would round down to 0, so at least one pixel is kept.
    w = std::max(w, 1);
    h = std::max(h, 1);
    const bool src16 = bytesPerPixel == 8;
    const tPixelType type = to8bit ? PT_BGRA8 : pixelType;
    // The caller owns the returned image. Each of its pixels comes from the square block of side f
    // whose top left corner is (x * f, y * f).
    auto* out = new PanoImage(w, h, type);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = out->rows[y];
        for (int x = 0; x < w; ++x) {
            if (!src16) {
                const uint32_t p = pixels(x * f, y * f, f);
                std::memcpy(row + 4 * x, &p, 4);
            } else if (to8bit) {
                const uint32_t p = pixels_16to8(x * f, y * f, f);
                std::memcpy(row + 4 * x, &p, 4);
            } else {
                const uint64_t p = pixels_16(x * f, y * f, f);
                std::memcpy(row + 8 * x, &p, 8);
            }
        }
    }
    return out;
}

// Returns a new image owned by the caller and leaves this one unchanged. Unlike the integer-factor
// overload it also carries over orientation, plane data, distortion, exposure correction and
// colour profile.
PanoImage* PanoImage::scale(int w, int h, bool withProgress, void (*progress)(int, int))
{
    if (!workingFormat(*this) || w <= 0 || h <= 0)
        return nullptr;
    auto* out = new PanoImage(w, h, pixelType);
    getScaledImage(this, out, 4, bytesPerPixel / 4, 1, withProgress, progress);
    out->orientation = orientation;
    std::memcpy(out->planeBlock(), planeBlock(), 8 * sizeof(double));
    out->planar = planar;
    if (hasDistortion)
        out->copyDistortion(distortion);
    if (hasExposureCorrection)
        out->setMRExposureCorrection(exposureCorrection);
    out->copyColorProfile(this);
    // The offset is in pixels, so it shrinks with the width: 101 in a 4000 wide image becomes
    // 25.25 at width 1000, and adding 0.5 before the cut to int stores 25.
    out->srState.offsetX = int(srState.offsetX * double(w) / width + 0.5);
    out->srState.offsetY = int(srState.offsetY * double(w) / width + 0.5);
    return out;
}

PanoImage* PanoImage::scale8bit(int w, int h, bool withProgress, void (*progress)(int, int))
{
    if (!workingFormat(*this) || w <= 0 || h <= 0)
        return nullptr;
    // Nothing has to be converted at 8 bits per channel, so the general version does the whole
    // job.
    if (bytesPerPixel == 4)
        return scale(w, h, withProgress, progress);
    auto* out = new PanoImage(w, h, PT_BGRA8);
    // The 2 is the value scale passes for a 16-bit source too; here the target holds 8-bit
    // channels, so the depth is reduced during the resampling.
    getScaledImage(this, out, 4, 2, 1, withProgress, progress);
    out->orientation = orientation;
    std::memcpy(out->planeBlock(), planeBlock(), 8 * sizeof(double));
    out->planar = planar;
    if (hasDistortion)
        out->copyDistortion(distortion);
    if (hasExposureCorrection)
        out->setMRExposureCorrection(exposureCorrection);
    out->copyColorProfile(this);
    out->srState.offsetX = int(srState.offsetX * double(w) / width + 0.5);
    out->srState.offsetY = int(srState.offsetY * double(w) / width + 0.5);
    return out;
}

// Takes a single bilinear sample per output pixel instead of averaging the area it covers. The
// cost therefore depends on the output size, and fine detail between the samples is skipped.
PanoImage* PanoImage::fastDownScale8bit(int w, int h) const
{
    if (!workingFormat(*this) || w <= 0 || h <= 0)
        return nullptr;
    // Sample a copy with uniform no-data marks when the image holds scaled ones.
    std::unique_ptr<BaseImage> normalised;
    // The method is const, so the marks are made uniform in a private copy, which the unique_ptr
    // frees on return. Images without such marks are sampled directly and need no copy.
    const tbaseImageData* src = this;
    if (detail::hasPartialNoData16(*this)) {
        normalised = std::make_unique<BaseImage>(const_cast<PanoImage*>(this));
        detail::normaliseNoData16(*normalised);
        src = normalised.get();
    }
    auto* out = new PanoImage(w, h, PT_BGRA8);
    const double sx = double(width) / w, sy = double(height) / h;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = out->rows[y];
        // Samples sit a quarter of the way into each output pixel's span: reducing 4000 columns to
        // 1000 gives sx = 4, so column 0 reads position 1.0 and column 999 reads 3997.0.
        const double fy = (y + 0.25) * sy;
        for (int x = 0; x < w; ++x) {
            const double fx = (x + 0.25) * sx;
            if (bytesPerPixel == 8) {
                RGBA16 p;
                src->pixelBilinearRGBAi<RGBA16>(fx, fy, p);
                // Keeping the high byte maps 0xFFFF to 0xFF, so an all-ones pixel is still all
                // ones at 8 bits.
                for (int c = 0; c < 4; ++c)
                    row[4 * x + c] = uint8_t(p.v[c] >> 8);
            } else {
                sampleBilinear<RGBA8>(*src, fx, fy, row + 4 * x);
            }
        }
    }
    return out;
}

// Fills one tile row from the context that scale2tile prepares. Each call writes to its own row
// alone, and rows above firstRow or below the source are left as they were, which is all ones.
void PanoImage::scale2tile_line(int row, _st_line* ctx)
{
    if (!ctx || !ctx->src || !ctx->tile || row < ctx->firstRow)
        return;
    const int f = ctx->factor;
    const int sy = (row - ctx->firstRow) * f + ctx->srcY;
    if (sy >= ctx->srcHeight)
        return;
    unsigned char* out = ctx->tile->rows[row];
    if (!ctx->sixteenBit) {
        // The row's blocks in one call: the columns from firstCol whose block
        // starts inside the source.
        const int64_t inside = ctx->srcX < ctx->srcWidth ? (int64_t(ctx->srcWidth) - ctx->srcX + f - 1) / f : 0;
        // Also limited by the tile columns left after firstCol. The result is zero or negative
        // when the tile lies wholly beside the source, hence the test before the call.
        const int n = int(std::min<int64_t>(inside, int64_t(ctx->tileWidth) - ctx->firstCol));
        if (n > 0)
            ctx->src->pixelsRow(ctx->srcX, sy, f, ctx->offset, n, out + 4 * size_t(ctx->firstCol));
        return;
    }
    // The same column limits as in the 8-bit branch, checked pixel by pixel because each block is
    // also converted from 16 to 8 bits.
    for (int i = ctx->firstCol, sx = ctx->srcX; sx < ctx->srcWidth && i < ctx->tileWidth; ++i, sx += f) {
        const uint32_t p = ctx->src->pixels_16to8(sx, sy, f, ctx->offset);
        std::memcpy(out + 4 * i, &p, 4);
    }
}

PanoImage* PanoImage::scale2tile(_trect r, int f, int d) const
{
    if (!workingFormat(*this))
        return nullptr;
    f = std::max(f, 1);
    // Right and bottom are exclusive here, unlike in crop: 0 to 512 with f = 2 gives 256 columns.
    const int w = std::max(1, (r.right - r.left) / f);
    const int h = std::max(1, (r.bottom - r.top) / f);
    auto* tile = new PanoImage(w, h, PT_BGRA8);
    // The rectangle may reach beyond the image. Parts that no block is written to keep this fill
    // and show as no data.
    fillAllOnes(*tile);
    _st_line ctx;
    ctx.factor = f;
    ctx.src = this;
    ctx.tile = tile;
    ctx.tileWidth = w;
    ctx.srcWidth = width;
    ctx.srcHeight = height;
    ctx.offset = d;
    ctx.sixteenBit = bytesPerPixel == 8;
    // First tile column and row whose block starts inside the image.
    ctx.firstCol = r.left < 0 ? (-r.left + f - 1) / f : 0;
    ctx.srcX = r.left + ctx.firstCol * f;
    ctx.firstRow = r.top < 0 ? (-r.top + f - 1) / f : 0;
    ctx.srcY = r.top + ctx.firstRow * f;
    for (int j = ctx.firstRow; j < h; ++j)
        scale2tile_line(j, &ctx);
    return tile;
}

// Both edges of the rectangle are inclusive and may come in either order: left 10 and right 19
// give ten columns. The result is a new image owned by the caller, or null when nothing overlaps.
PanoImage* PanoImage::crop(_trect r)
{
    if (!hasStorage())
        return nullptr;
    int x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
    int y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
    // This has to come before the clamping: a rectangle wholly to the right would otherwise end
    // with x1 below x0 and a width of zero or less.
    if (x1 < 0 || y1 < 0 || x0 >= width || y0 >= height)
        return nullptr;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    auto* out = new PanoImage(x1 - x0 + 1, y1 - y0 + 1, pixelType);
    const size_t bpp = size_t(bytesPerPixel);
    for (int y = 0; y < out->height; ++y)
        std::memcpy(out->rows[y], rows[y0 + y] + bpp * x0, bpp * out->width);
    if (hasDistortion)
        out->copyDistortion(distortion);
    if (hasExposureCorrection)
        out->setMRExposureCorrection(exposureCorrection);
    out->copyColorProfile(this);
    return out;
}

// ---------------------------------------------------------------- in place

namespace {

// Copies columns [x0, x0 + w) of rows [y0, y0 + h) of src into a new buffer
// placed at (dx, dy) of a buffer of size nw x nh filled with all ones.
void regionInto(const tbaseImageData& src, tbaseImageData& dst, int x0, int y0, int w, int h, int dx, int dy)
{
    // No bounds are checked, so callers must size dst to hold the region and give it the same
    // pixel type. Croppers cover the whole of dst; enlarge has to fill the border first.
    const size_t bpp = size_t(src.bytesPerPixel);
    for (int y = 0; y < h; ++y)
        std::memcpy(dst.rows[dy + y] + bpp * dx, src.rows[y0 + y] + bpp * x0, bpp * w);
}

} // namespace

// Removes n columns on the left, at least one column staying. The corner points move along, since
// the origin is now n pixels further right.
bool PanoImage::crop_left(int n)
{
    if (!hasStorage() || n < 0 || n >= width)
        return false;
    auto tmp = std::make_unique<BaseImage>(width - n, height, pixelType);
    regionInto(*this, *tmp, n, 0, width - n, height, 0, 0);
    // From here on width is the reduced one, which the distortion and exposure updates and the
    // corner limit below rely on.
    takePixels(tmp.get());
    updateDistortion();
    updateMRExposure();
    // Reload_left_half reads this amount to put the columns back or to find where the image starts
    // in the file.
    srState.cropLeft = n;
    _cornerstruct& c = srState.corners;
    const double maxX = width - 1;
    // With width 1000 and n = 100 a corner at 700 moves to 600, while one at 50 lay in the removed
    // strip and is held at 0. The upper limit is 899.
    for (double* x : {&c.x1, &c.x2, &c.x3, &c.x4})
        *x = std::clamp(*x - n, 0.0, maxX);
    return true;
}

bool PanoImage::crop_right(int n)
{
    if (!hasStorage() || n < 0 || n >= width)
        return false;
    auto tmp = std::make_unique<BaseImage>(width - n, height, pixelType);
    regionInto(*this, *tmp, 0, 0, width - n, height, 0, 0);
    takePixels(tmp.get());
    updateDistortion();
    updateMRExposure();
    srState.cropRight = n;
    // The origin stays in place, so the corners need no shift; the two on the right are just held
    // inside the new last column.
    const double maxX = width - 1;
    srState.corners.x2 = std::min(srState.corners.x2, maxX);
    srState.corners.x3 = std::min(srState.corners.x3, maxX);
    return true;
}

bool PanoImage::shrink(int n)
{
    if (n < 0 || !hasStorage())
        return false;
    if (n == 0)
        return true;
    // At least one pixel must remain in each direction. The product is taken in 64 bits so that a
    // huge n can't overflow and pass the test.
    if (2 * int64_t(n) >= width || 2 * int64_t(n) >= height)
        return false;
    // Distance and lens mode are read while the image still has its old size. The new field of
    // view is then worked out from them and the new width.
    const double d = planeDistance();
    const int mode = lensMode(*this);
    auto tmp = std::make_unique<BaseImage>(width - 2 * n, height - 2 * n, pixelType);
    regionInto(*this, *tmp, n, n, tmp->width, tmp->height, 0, 0);
    takePixels(tmp.get());
    updateDistortion();
    updateMRExposure();
    // Cutting the border narrows the view at an unchanged distance. The function gives radians and
    // the orientation holds degrees; a field of view that isn't set is left alone.
    if (orientation.hfov > 0.0)
        orientation.hfov = hfovFromWidthAndDistance(width, d, mode) * 180.0 / kPi;
    return true;
}

bool PanoImage::enlarge(int n)
{
    if (n < 0 || !hasStorage())
        return false;
    if (n == 0)
        return true;
    const double d = planeDistance();
    const int mode = lensMode(*this);
    auto tmp = std::make_unique<BaseImage>(width + 2 * n, height + 2 * n, pixelType);
    // The fill must precede the copy, which then overwrites all but a border n pixels wide.
    fillAllOnes(*tmp);
    regionInto(*this, *tmp, 0, 0, width, height, n, n);
    takePixels(tmp.get());
    updateDistortion();
    updateMRExposure();
    if (orientation.hfov > 0.0)
        orientation.hfov = hfovFromWidthAndDistance(width, d, mode) * 180.0 / kPi;
    return true;
}

bool PanoImage::horizontal_shift(int n)
{
    if (n == 0 || !hasStorage() || width <= 0)
        return false;
    // The remainder keeps the sign of n: with width 1000, n = -250 gives -250, and adding the
    // width turns it into the equal shift of 750 to the right.
    int s = n % width;
    if (s < 0)
        s += width;
    if (s == 0)
        return true;
    const size_t bpp = size_t(bytesPerPixel);
    // The pixel at width - s becomes the first one, so the content moves s pixels right and what
    // leaves on the right returns on the left. Rotating bytes by whole pixels suits any depth.
    for (int y = 0; y < height; ++y)
        std::rotate(rows[y], rows[y] + bpp * (width - s), rows[y] + bpp * width);
    return true;
}

bool PanoImage::flip_horz(bool record)
{
    if (hasStorage() && (bytesPerPixel == 4 || bytesPerPixel == 8)) {
        for (int y = 0; y < height; ++y) {
            if (bytesPerPixel == 4) {
                // Reversing whole 32-bit words mirrors the row while the channels inside each
                // pixel keep their order.
                auto* r = reinterpret_cast<uint32_t*>(rows[y]);
                std::reverse(r, r + width);
            } else {
                auto* r = reinterpret_cast<uint64_t*>(rows[y]);
                std::reverse(r, r + width);
            }
        }
    }
    if (record)
        recordMirror();
    return true;
}

namespace {

// dst must be src.height wide and src.width high. In a source 3 wide and 2 high, pixel (0, 0) goes
// to row 0, column 1 when clockwise and to row 2, column 0 otherwise.
template <typename Word>
void turnQuarter(const tbaseImageData& src, tbaseImageData& dst, bool clockwise, void (*progress)(int, int))
{
    const int w = src.width, h = src.height;
    for (int y = 0; y < h; ++y) {
        if (progress && y % 10 == 0)
            progress(y, h);
        const Word* s = reinterpret_cast<const Word*>(src.rows[y]);
        for (int x = 0; x < w; ++x) {
            if (clockwise)
                reinterpret_cast<Word*>(dst.rows[x])[h - 1 - y] = s[x];
            else
                reinterpret_cast<Word*>(dst.rows[w - 1 - x])[y] = s[x];
        }
    }
}

template <typename Word>
void turnHalf(tbaseImageData& img, void (*progress)(int, int))
{
    // Pixels are numbered row by row and k trades places with n - 1 - k: in a 3 by 2 image k = 1
    // meets 4, the middle of the other row. With an odd count the centre pixel stays.
    const int64_t n = int64_t(img.width) * img.height;
    const int64_t half = n / 2;
    for (int64_t k = 0; k < half; ++k) {
        if (progress && (k & 0xFFFF) == 0)
            progress(int(k), int(half));
        const int64_t m = n - 1 - k;
        Word* a = reinterpret_cast<Word*>(img.rows[k / img.width]) + k % img.width;
        Word* b = reinterpret_cast<Word*>(img.rows[m / img.width]) + m % img.width;
        std::swap(*a, *b);
    }
}

} // namespace

bool PanoImage::rotate_rect(int angle, void (*progress)(int, int), bool record)
{
    if (angle != 90 && angle != 180 && angle != 270)
        return false;
    if (!workingFormat(*this))
        return false;
    // A half turn keeps the size, so it works in place without a second buffer and needs no
    // distortion or exposure update.
    if (angle == 180) {
        if (bytesPerPixel == 4)
            turnHalf<uint32_t>(*this, progress);
        else
            turnHalf<uint64_t>(*this, progress);
    } else {
        // Width and height are exchanged for a quarter turn; 270 degrees is done as one
        // counter-clockwise quarter.
        auto tmp = std::make_unique<BaseImage>(height, width, pixelType);
        if (bytesPerPixel == 4)
            turnQuarter<uint32_t>(*this, *tmp, angle == 90, progress);
        else
            turnQuarter<uint64_t>(*this, *tmp, angle == 90, progress);
        takePixels(tmp.get());
        updateDistortion();
        // The exposure correction follows the turned size too, so that
        // vignetting is not applied with width and height exchanged.
        updateMRExposure();
    }
    if (record)
        recordRightAngle(angle);
    return true;
}

// Codes are the EXIF orientation values; 1 and unknown ones change nothing. The turn must come
// before the mirror: for code 5 the reverse order would give the result of code 7.
void PanoImage::orientationRotate(int code, bool record)
{
    switch (code) {
    case 2: flip_horz(record); break;
    case 3: rotate_rect(180, nullptr, record); break;
    case 4:
        rotate_rect(180, nullptr, record);
        flip_horz(record);
        break;
    case 5:
        rotate_rect(90, nullptr, record);
        flip_horz(record);
        break;
    case 6: rotate_rect(90, nullptr, record); break;
    case 7:
        rotate_rect(270, nullptr, record);
        flip_horz(record);
        break;
    case 8: rotate_rect(270, nullptr, record); break;
    default: break;
    }
}

// Returns the tag value, or 0 when there is no usable one. A value of 1 is returned too, although
// no pixel moves.
int PanoImage::exifAutoRotate()
{
    int value = 0;
    if (!exif || !exif->getOrientation(&value) || value < 1 || value > 8)
        return 0;
    orientationRotate(value, true);
    return value;
}

// The angle is in radians and, with rows counted downwards, a positive one turns clockwise. The
// target size is derived from the turned corners, and textur_map does the resampling.
bool PanoImage::rotate(bool inner, double angle, void (*progress)(int, int), bool record)
{
    if (angle == 0.0)
        return true;
    if (!workingFormat(*this))
        return false;
    const double hw = width / 2.0, hh = height / 2.0;
    const double cx[4] = {-hw, hw, hw, -hw};
    const double cy[4] = {-hh, -hh, hh, hh};
    double rx[4], ry[4];
    const double c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 4; ++k) {
        rx[k] = cx[k] * c - cy[k] * s;
        ry[k] = cx[k] * s + cy[k] * c;
    }
    double sx[4], sy[4];
    std::copy(rx, rx + 4, sx);
    std::copy(ry, ry + 4, sy);
    std::sort(sx, sx + 4);
    std::sort(sy, sy + 4);
    // The sorted coordinates give both boxes: the outer two enclose the whole turned image, the
    // middle two the inner cut. A 400 by 200 image turned by 30 degrees becomes 446 by 373, or 246
    // by 27 with inner set.
    const double w = inner ? sx[2] - sx[1] : sx[3] - sx[0];
    const double h = inner ? sy[2] - sy[1] : sy[3] - sy[0];
    const double ox = inner ? sx[1] : sx[0];
    const double oy = inner ? sy[1] : sy[0];
    _mapping m;
    m.width = std::max(1, int(w + 0.5));
    m.height = std::max(1, int(h + 0.5));
    // Corners are stored relative to the output's top left pixel in the order top left, top right,
    // bottom right, bottom left. textur_crop expects a different order.
    for (int k = 0; k < 4; ++k)
        m.corners[k] = tpoint{int(rx[k] - ox), int(ry[k] - oy)};
    const bool ok = textur_map(&m, progress);
    if (ok && record) {
        // The record has the type at byte 0, the angle at 8 and the inner flag at 16. Zeroing it
        // first gives the gaps a fixed content.
        char rec[24] = {};
        const int32_t type = kHistRotate;
        const int32_t in = inner ? 1 : 0;
        std::memcpy(rec, &type, 4);
        std::memcpy(rec + 8, &angle, 8);
        std::memcpy(rec + 16, &in, 4);
        appendHistory(rec, sizeof rec);
    }
    return ok;
}

// The corners say where the source corners land in the output. Corners 0, 1 and 3 are used, so the
// result is a parallelogram and corner 2 has no effect.
bool PanoImage::textur_map(_mapping* m, void (*progress)(int, int))
{
    if (!m || m->width <= 0 || m->height <= 0 || !workingFormat(*this))
        return false;
    detail::normaliseNoData16(*this); // replaced by the result anyway
    auto tmp = std::make_unique<BaseImage>(m->width, m->height, pixelType);
    const tpoint p0 = m->corners[0], p1 = m->corners[1], p3 = m->corners[3];
    const double ax = p1.x - p0.x, ay = p1.y - p0.y;
    const double bx = p3.x - p0.x, by = p3.y - p0.y;
    // Each output offset is split into u along the top edge and v along the left edge, and c is
    // the divisor for both. Edges (100, 0) and (0, 50) give c = -5000, and offset (50, 25) gives u
    // = v = 0.5, the source centre.
    const double c = bx * ay - by * ax;
    if (c == 0.0) {
        // Degenerate corners: no source position; fully transparent, as
        // every sample outside the source would be.
        fillAllOnes(*tmp);
    } else {
        const size_t bpp = size_t(bytesPerPixel);
        for (int y = 0; y < tmp->height; ++y) {
            if (progress && y % 5 == 0)
                progress(y, tmp->height);
            unsigned char* out = tmp->rows[y];
            const double dy = y - p0.y;
            for (int x = 0; x < tmp->width; ++x) {
                const double dx = x - p0.x;
                const double u = (dy * bx - dx * by) / c;
                const double v = (dx * ay - dy * ax) / c;
                sampleInto(*this, width * u, height * v, out + bpp * x);
            }
        }
    }
    takePixels(tmp.get());
    updateDistortion();
    updateMRExposure();
    return true;
}

// Works the opposite way to textur_map: the corners lie in the source, and the quadrilateral they
// span is stretched over the output. Their order is top left, top right, bottom left, bottom
// right.
bool PanoImage::textur_crop(_mapping* m, void (*progress)(int, int))
{
    if (!m || m->width <= 0 || m->height <= 0 || !workingFormat(*this))
        return false;
    detail::normaliseNoData16(*this); // replaced by the result anyway
    auto tmp = std::make_unique<BaseImage>(m->width, m->height, pixelType);
    const tpoint tl = m->corners[0], tr = m->corners[1], bl = m->corners[2], br = m->corners[3];
    const int n = tmp->height, a = tmp->width;
    const size_t bpp = size_t(bytesPerPixel);
    for (int i = 0; i < n; ++i) {
        if (progress && i % 5 == 0)
            progress(i, n);
        // Finds where output row i meets the left and right edges. As i stays below n the bottom
        // edge itself isn't reached: edges from y 0 to 100 over 50 rows end at 98.
        const double lx = tl.x + double(bl.x - tl.x) * i / n, ly = tl.y + double(bl.y - tl.y) * i / n;
        const double rx = tr.x + double(br.x - tr.x) * i / n, ry = tr.y + double(br.y - tr.y) * i / n;
        unsigned char* out = tmp->rows[i];
        for (int j = 0; j < a; ++j)
            sampleInto(*this, lx + (rx - lx) * j / a, ly + (ry - ly) * j / a, out + bpp * j);
    }
    takePixels(tmp.get());
    updateDistortion();
    updateMRExposure();
    return true;
}

} // namespace orx
