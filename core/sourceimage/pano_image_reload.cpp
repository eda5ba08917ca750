// Reloading a source image from the temporary file of its full-size
// original, and resampling or cropping through a temporary BMP file so that
// no second full-size buffer is needed.

#include "core/sourceimage/pano_image.h"

#include "core/image/bmp_io.h"
#include "core/sourceimage/detail/no_data16.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orx {

namespace {

// Colour 0 with transparency at its maximum: what a caller that misses a
// false result then shows is an empty image, never leftover memory.
void fillNoData(tbaseImageData& img)
{
    if (!img.hasStorage())
        return;
    for (int y = 0; y < img.height; ++y) {
        unsigned char* r = img.rows[y];
        // Colour is cleared for the whole row first, then the fourth channel is raised. The order
        // matters, because the clearing covers that channel too.
        std::memset(r, 0, size_t(img.width) * size_t(img.bytesPerPixel));
        for (int x = 0; x < img.width; ++x) {
            if (img.bytesPerPixel == 4)
                r[4 * x + 3] = 255;
            else if (img.bytesPerPixel == 8)
                reinterpret_cast<uint16_t*>(r)[4 * x + 3] = 0xFFFF;
        }
    }
}

// Swaps pixel contents from both ends inwards and leaves the row pointers alone, so one spare row
// is enough. A middle row stays where it is.
void reverseRows(tbaseImageData& img)
{
    if (!img.hasStorage())
        return;
    const size_t n = size_t(img.width) * size_t(img.bytesPerPixel);
    std::vector<unsigned char> tmp(n);
    for (int a = 0, b = img.height - 1; a < b; ++a, --b) {
        std::memcpy(tmp.data(), img.rows[a], n);
        std::memcpy(img.rows[a], img.rows[b], n);
        std::memcpy(img.rows[b], tmp.data(), n);
    }
}

// Orientation codes 5 to 8 contain a quarter turn, so the file's width corresponds to the height
// of the turned image.
bool swapsSides(const _TmpImgFile& f)
{
    return f.orientation >= 5 && f.orientation <= 8;
}

// Storage of w x h for a reload. A size the memory cannot hold (a damaged
// file's header) leaves the image at its former size with no-data pixels and
// gives false.
bool allocateForFile(tbaseImageData& img, int w, int h)
{
    const int oldW = img.width, oldH = img.height;
    try {
        img.width = w;
        img.height = h;
        img.init();
        return true;
    } catch (const std::bad_alloc&) {
        // The former size must be back before init runs again, because the failed attempt may have
        // released the old buffer.
        img.width = oldW;
        img.height = oldH;
        if (!img.hasStorage())
            img.init();
        fillNoData(img);
        return false;
    }
}

} // namespace

void PanoImage::RestoreTmpFileSize(_TmpImgFile f)
{
    int w = 0, h = 0;
    // Without a readable size the existing pixels are kept. An image that has no storage gets an
    // empty one at its present size, so that its rows can be used.
    if (!BmpIO::getSize(f.path.c_str(), &w, &h, true) || w <= 0 || h <= 0) {
        if (!hasStorage()) {
            tbaseImageData::init();
            fillNoData(*this);
        }
        return;
    }
    // The file is unturned while the image may already be turned: with orientation 6 a file of
    // 4000 by 3000 matches an image of 3000 by 4000.
    const bool matches = swapsSides(f) ? (h == width && w == height) : (w == width && h == height);
    if (!matches) {
        // A different size means the image was cropped or scaled since. The full size returns, so
        // the corners saved for it apply again and no crop is in force.
        srState.corners = srState.savedCorners;
        srState.cropLeft = srState.cropRight = 0;
    }
    // The buffer takes the file's own size, even when the sides merely differ by a quarter turn;
    // the turn below exchanges them.
    if ((w != width || h != height || !hasStorage()) && !allocateForFile(*this, w, h)) {
        updateDistortion();
        updateMRExposure();
        return;
    }
    freeColorProfile();
    // The turn isn't recorded, since recording would add the same step to the history on every
    // reload.
    if (f.jpegCopy && f.orientation != 0)
        orientationRotate(f.orientation, false);
    updateDistortion();
    updateMRExposure();
}

bool PanoImage::Reload(_TmpImgFile f, int* cropL, int* cropR, ColorManagement* cm)
{
    // Both outputs are cleared first, so they are defined on every return path. They receive the
    // former crop widths if the file's size differs from the image's.
    if (cropL)
        *cropL = 0;
    if (cropR)
        *cropR = 0;
    int w = 0, h = 0;
    if (!BmpIO::getSize(f.path.c_str(), &w, &h, true) || w <= 0 || h <= 0) {
        if (!hasStorage()) {
            tbaseImageData::init();
            fillNoData(*this);
        }
        return false;
    }
    const bool matches = swapsSides(f) ? (h == width && w == height) : (w == width && h == height);
    if (!matches) {
        srState.corners = srState.savedCorners;
        // The amounts have to be handed out before the next step resets them.
        if (cropL)
            *cropL = srState.cropLeft;
        if (cropR)
            *cropR = srState.cropRight;
        srState.cropLeft = srState.cropRight = 0;
    }
    if ((w != width || h != height || !hasStorage()) && !allocateForFile(*this, w, h)) {
        updateDistortion();
        updateMRExposure();
        return false;
    }
    freeColorProfile();
    // A failed read doesn't end the method: turn and updates still run, so size, distortion and
    // exposure agree with each other even when false is returned.
    const bool ok = BmpIO::readRGBImage(this, f.path.c_str(), true, cm);
    if (f.jpegCopy && f.orientation != 0)
        orientationRotate(f.orientation, false);
    updateDistortion();
    updateMRExposure();
    return ok;
}

bool PanoImage::Reload(_TmpImgFile f, bool (*loader)(_TmpImgFile, BaseImage*), ColorManagement* cm)
{
    if (!loader)
        return Reload(f, nullptr, nullptr, cm);
    loader(f, this);
    // The loader fills the image itself, and the outcome is judged by whether the image then has
    // storage. The colour management passed in is used just by the path without a loader.
    if (!hasStorage()) {
        tbaseImageData::init();
        fillNoData(*this);
        return false;
    }
    return true;
}

// Refreshes the left half from the file and leaves the other columns as they are. With keepCrop
// false, columns taken off by crop_left are put back first.
bool PanoImage::Reload_left_half(_TmpImgFile f, bool keepCrop)
{
    if (!hasStorage())
        return false;
    if (!keepCrop && srState.cropLeft > 0) {
        const int n = srState.cropLeft;
        auto tmp = std::make_unique<BaseImage>(width + n, height, pixelType);
        const size_t bpp = size_t(bytesPerPixel);
        for (int y = 0; y < height; ++y) {
            // The regained columns hold no data until the file's pixels are copied over them.
            std::memset(tmp->rows[y], 0xFF, bpp * n);
            std::memcpy(tmp->rows[y] + bpp * n, rows[y], bpp * width);
        }
        takePixels(tmp.get());
        updateDistortion();
        updateMRExposure();
        _cornerstruct& c = srState.corners;
        // The left corners return to their saved places. The right ones keep theirs in the
        // picture, so they move by n now that the origin lies n pixels further left.
        c.x1 = srState.savedCorners.x1;
        c.y1 = srState.savedCorners.y1;
        c.x4 = srState.savedCorners.x4;
        c.y4 = srState.savedCorners.y4;
        c.x2 += n;
        c.x3 += n;
        // This has to be cleared before the size check below, which adds the crops to the width:
        // 900 + 100 before the widening and 1000 + 0 after it both give 1000.
        srState.cropLeft = 0;
    }
    // The size given here is a placeholder; Reload brings the helper image to the file's size,
    // turned if the file needs it.
    PanoImage file(1, 1, pixelType);
    if (!file.Reload(f, nullptr, nullptr, nullptr))
        return false;
    if (file.width != width + srState.cropLeft + srState.cropRight || file.height != height)
        return false;
    // The minimum of 2 keeps the half at one column or more, so a file one pixel wide is copied as
    // well.
    const int W = std::max(file.width, 2);
    const int n = std::min(W / 2, width);
    const size_t bpp = size_t(bytesPerPixel);
    // Image column 0 is file column cropLeft. With a 1000 wide file and 100 columns cropped, file
    // columns 100 to 599 go to image columns 0 to 499.
    const int from = srState.cropLeft;
    const int count = std::min(n, file.width - from);
    if (count > 0)
        for (int y = 0; y < height; ++y)
            std::memcpy(rows[y], file.rows[y] + bpp * from, bpp * count);
    return true;
}

bool PanoImage::Reload_right_half(_TmpImgFile f, bool keepCrop)
{
    if (!hasStorage())
        return false;
    if (!keepCrop && srState.cropRight > 0) {
        const int n = srState.cropRight;
        auto tmp = std::make_unique<BaseImage>(width + n, height, pixelType);
        const size_t bpp = size_t(bytesPerPixel);
        for (int y = 0; y < height; ++y) {
            std::memcpy(tmp->rows[y], rows[y], bpp * width);
            std::memset(tmp->rows[y] + bpp * width, 0xFF, bpp * n);
        }
        takePixels(tmp.get());
        updateDistortion();
        updateMRExposure();
        // Saved corners are measured in the uncropped image, so a left crop still in force must be
        // subtracted from them.
        const double dx = srState.cropLeft != 0 ? srState.cropLeft : 0.0;
        _cornerstruct& c = srState.corners;
        c.x2 = srState.savedCorners.x2 - dx;
        c.y2 = srState.savedCorners.y2;
        c.x3 = srState.savedCorners.x3 - dx;
        c.y3 = srState.savedCorners.y3;
        srState.cropRight = 0;
    }
    PanoImage file(1, 1, pixelType);
    if (!file.Reload(f, nullptr, nullptr, nullptr))
        return false;
    if (file.width != width + srState.cropLeft + srState.cropRight || file.height != height)
        return false;
    const int W = file.width;
    const int g = W - W / 2;
    // If cropping has removed the whole right half, there is nothing to copy and the call still
    // succeeds.
    if (g < width + srState.cropLeft) {
        const int end = std::min(W - srState.cropRight, width + srState.cropLeft);
        const size_t bpp = size_t(bytesPerPixel);
        // File columns are shifted left by the crop on writing: with W = 1000 and cropLeft = 100,
        // columns 500 to 999 land at 400 to 899.
        if (end > g)
            for (int y = 0; y < height; ++y)
                std::memcpy(rows[y] + bpp * (g - srState.cropLeft), file.rows[y] + bpp * g, bpp * (end - g));
    }
    return true;
}

namespace {

template <typename T>
void toChannels(const float* v, T* out, int n, float maxValue)
{
    // Adds 0.5 to round, then limits the value before narrowing it; a value of 300 would otherwise
    // wrap around in an 8-bit channel instead of stopping at 255.
    for (int k = 0; k < n; ++k)
        out[k] = T(std::clamp(int(v[k] + 0.5f), 0, int(maxValue)));
}

} // namespace

bool PanoImage::scale_tempfile(int w, int h, const char* path, void (*progress)(int, int), bool record,
                               bool (*cancelled)())
{
    if (w <= 0 || h <= 0 || !path || !hasStorage() || (bytesPerPixel != 4 && bytesPerPixel != 8))
        return false;
    // Equal size counts as success, and neither a file nor a history entry is made.
    if (w == width && h == height)
        return true;
    const int sh = height, sw = width;
    const int bpc = bytesPerPixel / 4;
    const size_t n = size_t(w) * 4;
    // These rows already have the target width: each source row is resampled horizontally first,
    // and the loop then combines such rows vertically.
    std::vector<float> r0(n), r1(n), acc(n), tmp(n);
    std::vector<unsigned char> outRow(size_t(w) * size_t(bytesPerPixel));
    // The source row numbers held in r0 and r1, with -1 for none.
    int have0 = -1, have1 = -1;
    const auto resample = [&](int row, std::vector<float>& out) {
        getScaledRow(rows[row], out.data(), w, sw, 4, bpc, 1);
    };
    BmpIO writer;
    if (!writer.saveAsRGBBMP_start(w, h, path, true, bytesPerPixel)) {
        std::remove(path);
        return false;
    }
    bool ok = true;
    const double s = double(sh) / h;
    for (int i = 0; i < h && ok; ++i) {
        // Cancelling leaves the image as it was, because nothing in it changes until the file is
        // complete.
        if (cancelled && cancelled()) {
            ok = false;
            break;
        }
        if (progress && i % 5 == 0)
            progress(i, h);
        const float* v = nullptr;
        if (sh == h) {
            resample(i, acc);
            v = acc.data();
        } else if (sh < h) {
            // Enlarging blends two neighbouring source rows. From 100 to 250 rows s is 0.4, so
            // output row 3 lies at 1.2 and takes 0.8 of row 1 and 0.2 of row 2.
            const double y = i * s;
            const int t = int(std::trunc(y + 2.0)) - 2;
            const int r = std::max(t, 0);
            if (r < sh - 1) {
                if (have0 != r) {
                    // On moving one source row down, the former lower row becomes the upper one by
                    // a swap, so it isn't resampled a second time.
                    if (have1 == r) {
                        std::swap(r0, r1);
                        have0 = r;
                        have1 = -1;
                    } else {
                        resample(r, r0);
                        have0 = r;
                    }
                }
                if (have1 != r + 1) {
                    resample(r + 1, r1);
                    have1 = r + 1;
                }
                const float wt = float(y - t);
                for (size_t k = 0; k < n; ++k)
                    acc[k] = r0[k] + (r1[k] - r0[k]) * wt;
            } else {
                // The last source row has no successor to blend with and is used unchanged.
                resample(sh - 1, acc);
            }
            v = acc.data();
        } else {
            // Shrinking averages the source rows from a to b by the share covered. From 5 to 2
            // rows s is 2.5: output row 0 takes rows 0 and 1 fully and half of row 2, and output
            // row 1 the other half and rows 3 and 4.
            const double a = i * s, b = (i + 1) * s;
            const int fa = int(a), fb = int(b);
            std::fill(acc.begin(), acc.end(), 0.0f);
            const auto add = [&](int row, double weight) {
                resample(row, tmp);
                const float wf = float(weight);
                for (size_t k = 0; k < n; ++k)
                    acc[k] += wf * tmp[k];
            };
            add(fa, 1.0 - (a - fa));
            for (int row = fa + 1; row < fb && row < sh; ++row)
                add(row, 1.0);
            // For the last output row b reaches the source height, and the test on sh prevents
            // reading one row too far.
            if (fb < sh && fb > fa && b - fb > 0.0)
                add(fb, b - fb);
            // The weights add up to s, so multiplying by 1 / s turns the sum into an average.
            const float inv = float(1.0 / s);
            for (size_t k = 0; k < n; ++k)
                acc[k] *= inv;
            v = acc.data();
        }
        if (bpc == 2)
            toChannels(v, reinterpret_cast<uint16_t*>(outRow.data()), int(n), 65280.0f);
        else
            toChannels(v, outRow.data(), int(n), 255.0f);
        // A full disk stays full: no further row is tried.
        if (!writer.saveAsRGBBMP_nextline(outRow.data(), w))
            ok = false;
    }
    // The file is closed after a failure too, before it is removed. A failed close counts as a
    // failed write.
    if (!writer.saveAsRGBBMP_close())
        ok = false;
    if (!ok) {
        std::remove(path);
        return false;
    }
    // The old image is given up only now that the file is complete. Up to here a failure left it
    // unchanged; after this a failed read can't bring it back.
    ResetAll();
    reallocTo(w, h);
    if (!BmpIO::readRGBImage(this, path, true, nullptr)) {
        std::remove(path);
        return false;
    }
    // Rows were written from the top while a BMP runs from the bottom up, so the image read back
    // is upside down and has to be reversed.
    reverseRows(*this);
    std::remove(path);
    if (record) {
        const int32_t rec[3] = {kHistScale, w, h};
        appendHistory(rec, sizeof rec);
    }
    return true;
}

// Gives the source corners the same order as textur_crop and adds a choice of interpolation.
// Progress is reported within from and to, so the call can be one part of a longer task.
bool PanoImage::textur_crop_tempfile(_mapping* m, const char* path, tInterpolationMode mode, int from, int to,
                                     void (*progress)(int, int))
{
    if (!m || !path || m->width <= 0 || m->height <= 0 || !hasStorage() ||
        (bytesPerPixel != 4 && bytesPerPixel != 8))
        return false;
    const int W = m->width, H = m->height;
    detail::normaliseNoData16(*this); // replaced by the result anyway
    const tpoint tl = m->corners[0], tr = m->corners[1], bl = m->corners[2], br = m->corners[3];
    BmpIO writer;
    if (!writer.saveAsRGBBMP_start(W, H, path, true, bytesPerPixel)) {
        std::remove(path);
        return false;
    }
    const size_t bpp = size_t(bytesPerPixel);
    std::vector<unsigned char> row(size_t(W) * bpp);
    bool ok = true;
    int done = 0;
    // Rows are produced from the last to the first, the order of a BMP, so no reversal is needed
    // after reading.
    for (int nrow = H - 1; nrow >= 0 && ok; --nrow, ++done) {
        if (progress && done % 5 == 0)
            progress(int(from + double(done) / H * (to - from)), to);
        const double wb = double(nrow) / H, wt = double(H - nrow) / H;
        double x = tl.x + double(bl.x - tl.x) * nrow / H;
        double y = tl.y + double(bl.y - tl.y) * nrow / H;
        // The step per column blends those of the top and bottom edges by the row's height. With H
        // = 100, row 25 takes 0.75 of the top step and 0.25 of the bottom one.
        const double sx = double(tr.x - tl.x) / W * wt + double(br.x - bl.x) / W * wb;
        const double sy = double(tr.y - tl.y) / W * wt + double(br.y - bl.y) / W * wb;
        for (int j = 0; j < W; ++j, x += sx, y += sy) {
            unsigned char* out = row.data() + bpp * j;
            if (mode == 0) {
                const int ix = int(x), iy = int(y);
                // The sign is tested on the unrounded values, because -0.5 cut to int is 0 and
                // would pass for the first column.
                if (x >= 0 && y >= 0 && ix < width && iy < height)
                    std::memcpy(out, rows[iy] + bpp * ix, bpp);
                else
                    std::memset(out, 0xFF, bpp);
            } else if (bytesPerPixel == 4) {
                RGBA8 p;
                // Mode 2 is bicubic and 3 is bilinear with alpha; any other non-zero mode falls
                // back to plain bilinear.
                if (mode == 2)
                    pixelBicubicRGBAi<RGBA8>(x, y, p);
                else if (mode == 3)
                    pixelBilinearAlphaRGBAi<RGBA8>(x, y, p);
                else
                    pixelBilinearRGBAi<RGBA8>(x, y, p);
                std::memcpy(out, &p, 4);
            } else {
                RGBA16 p;
                if (mode == 2)
                    pixelBicubicRGBAi<RGBA16>(x, y, p);
                else if (mode == 3)
                    pixelBilinearAlphaRGBAi<RGBA16>(x, y, p);
                else
                    pixelBilinearRGBAi<RGBA16>(x, y, p);
                std::memcpy(out, &p, 8);
            }
        }
        if (!writer.saveAsRGBBMP_nextline(row.data(), W))
            ok = false;
    }
    if (!writer.saveAsRGBBMP_close())
        ok = false;
    if (!ok) {
        std::remove(path);
        return false;
    }
    // The source was needed for sampling until the last row, so it is replaced after the file has
    // been closed without error.
    reallocTo(W, H);
    const bool read = BmpIO::readRGBImage(this, path, true, nullptr);
    std::remove(path);
    return read;
}

} // namespace orx
