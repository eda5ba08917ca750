// The whole-document thumbnail: the overview thumbnail of a project window
// and the one embedded in project files.
#include "core/preview/preview_renderer.h"
#include "core/preview/renderer_3d.h"

#include "core/document/panorama_base.h"
#include "core/preview/detail/pixel_copy.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <algorithm>

namespace orx {

namespace {

// One row of the caller's buffer, limited to its width.
struct ThumbTarget {
    // The w x h output area may start at a negative position or reach past the buffer; row() and
    // columns() cut it to what the buffer holds.
    void* user;
    PreviewRenderer::LineFn getLine;
    int left, top, w, h, bufferWidth, bufferHeight;

    // Output row r (0..h - 1) or null when it lies outside the buffer.
    uint32_t* row(int r) const
    {
        const int y = top + r;
        if (y < 0 || y >= bufferHeight)
            return nullptr;
        return reinterpret_cast<uint32_t*>(getLine(user, y));
    }
    // Output columns [k0, k1) that lie inside the buffer.
    void columns(int& k0, int& k1) const
    {
        // With left = -10 the first column is 10, which lands on buffer column 0; with left = 60,
        // w = 80 and a buffer 100 wide, k1 becomes 40. The range can come out empty (k0 >= k1).
        k0 = std::max({k0, 0, -left});
        k1 = std::min({k1, w, bufferWidth - left});
    }
};

template <typename Pixel>
void copyResult(const PanoImage* res, const ThumbTarget& t, int64_t xStep, int64_t yStep)
{
    for (int r = 0; r < t.h; ++r) {
        const int64_t sy = (r * yStep) >> 12;
        uint32_t* out = t.row(r);
        if (!out || sy >= res->height)
            continue;
        const auto* in = reinterpret_cast<const Pixel*>(res->rows[sy]);
        int k0 = 0, k1 = t.w;
        t.columns(k0, k1);
        for (int k = k0; k < k1; ++k) {
            const int64_t sx = (k * xStep) >> 12;
            // Column k reads source column k * xStep / 4096: with a step of 163840 (40 pixels)
            // column 5 reads 200. Clearing the top byte marks the pixel opaque, whatever
            // transparency the result had there.
            if (sx < res->width)
                out[t.left + k] = detail::narrow(in[sx]) & 0xFFFFFFu;
        }
    }
}

// Image placed at (px, py) of the preview, scaled by the steps; positions
// outside it are left alone so that neighbours keep their pixels.
template <typename Pixel>
void drawImage(const PanoImage* img, const detail::MixRule& rule, const ThumbTarget& t, int64_t xStep, int64_t yStep)
{
    const int64_t px = int64_t(img->srState.posX) * 4096, py = int64_t(img->srState.posY) * 4096;
    const int64_t first = px / xStep;
    // The extra column covers a remainder. An image at 1000, 2000 wide, with a step of 40 pixels
    // starts at column 25 and gets 51 columns; the last would read source column 2000 and is
    // dropped by the width test below.
    const int64_t count = int64_t(img->width) * 4096 / xStep + 1;
    int k0 = int(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    int k1 = int(std::clamp<int64_t>(first + count, INT32_MIN, t.w));
    // Kept from before the clipping, so that source columns still count from the image's own left
    // edge when its start is cut off.
    const int kStart = k0;
    t.columns(k0, k1);
    if (k0 >= k1)
        return;
    // Minus the position, cut to a whole number of steps, so that some row meets source row 0
    // exactly: position 100 with a step of 30 pixels gives -90 pixels, and row 3 reads source row
    // 0.
    const int64_t rowBase = -py + py % yStep;
    for (int r = 0; r < t.h; ++r) {
        const int64_t sy = r * yStep + rowBase;
        if (sy < 0 || (sy >> 12) >= img->height)
            continue;
        uint32_t* out = t.row(r);
        if (!out)
            continue;
        const auto* in = reinterpret_cast<const Pixel*>(img->rows[sy >> 12]);
        for (int k = k0; k < k1; ++k) {
            const int64_t sx = (int64_t(k - kStart) * xStep) >> 12;
            if (sx < img->width)
                detail::mix(detail::narrow(in[sx]), rule, out[t.left + k]);
        }
    }
}

} // namespace

void PreviewRenderer::renderThumb(PanoramaBase* doc, _trect* rect, void* user, unsigned char* (*getLine)(void*, int),
                                  int w, int h, int bufferWidth, int bufferHeight)
{
    if (!doc || !rect || !getLine || w <= 0 || h <= 0)
        return;
    // A multi-row document before its render is drawn by the multi-row
    // renderer; nothing here.
    if (doc->getPanoMode() == kPanoMultiRow && doc->getStatus() < 12) {
        Renderer3D::renderThumb(doc, rect, user, getLine, w, h, bufferWidth, bufferHeight);
        return;
    }
    const int64_t xStep = int64_t(doc->panoWidth()) * 4096 / w;
    const int64_t yStep = int64_t(doc->panoHeight()) * 4096 / h;
    // drawImage divides by both steps, so neither may be 0.
    if (xStep <= 0 || yStep <= 0)
        return;
    const ThumbTarget t{user, getLine, rect->left, rect->top, w, h, bufferWidth, bufferHeight};
    try {
        // A result image replaces the working images altogether; if it has no storage, the
        // rectangle is not even filled with the background.
        if (PanoImage* res = doc->resultImage()) {
            if (res->hasStorage() && res->rows) {
                if (res->bytesPerPixel == 8)
                    copyResult<uint64_t>(res, t, xStep, yStep);
                else if (res->bytesPerPixel == 4)
                    copyResult<uint32_t>(res, t, xStep, yStep);
            }
        } else {
            const uint32_t bg = detail::background();
            for (int r = 0; r < h; ++r) {
                int k0 = 0, k1 = w;
                t.columns(k0, k1);
                if (uint32_t* out = t.row(r); out && k0 < k1)
                    std::fill(out + t.left + k0, out + t.left + k1, bg);
            }
            const int n = doc->imageCount();
            const int overlaps = doc->overlapCount();
            const int status = doc->getStatus();
            for (int i = 0; i < n; ++i) {
                PanoImage* img = doc->image(i);
                if (!img || !img->hasStorage() || !img->rows)
                    continue;
                detail::MixRule rule;
                rule.background = bg;
                // Overlaps count as blended from status 9 on, provided there are any.
                rule.blended = !(status < 9 || overlaps == 0);
                if (img->srState.expLUTValid) {
                    rule.table = img->srState.expLUT;
                    // With 4 images and 3 overlaps, images 0 to 2 get the table of the image after
                    // them. With 4 overlaps image 3 has no successor in the list and gets its own
                    // table for both.
                    if (status > 8 && i < overlaps)
                        rule.nextTable = (i + 1 < n ? doc->image(i + 1) : img)->srState.expLUT;
                }
                if (img->bytesPerPixel == 8)
                    drawImage<uint64_t>(img, rule, t, xStep, yStep);
                else if (img->bytesPerPixel == 4)
                    drawImage<uint32_t>(img, rule, t, xStep, yStep);
            }
        }
        // Comes after the last image, so that mixing works on the document's own colour values.
        if (ColorManagement* cm = doc->colorManagement())
            cm->applyDisplayTransform(user, getLine, bufferWidth, bufferHeight, rect->left, rect->top,
                                      rect->left + w, rect->top + h, true);
    } catch (...) {
        // A thumbnail that cannot be drawn is left as far as it got.
    }
}

} // namespace orx
