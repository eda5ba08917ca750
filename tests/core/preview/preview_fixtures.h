#pragma once
// Small documents for the renderer tests: generated working images placed
// by hand in a panorama document, scroll bars the test sets, and raw
// access to canvas words (top byte included).

#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QImage>

#include <cstdint>
#include <functional>

namespace orx::test {

// Opens the protected state a finished stitch or render would set.
struct TestPano : PanoramaBase {
    TestPano() : PanoramaBase(L"Test", 1) {}
    // Working image placed at (x, y) of the strip; the document owns it.
    PanoImage* add(PanoImage* img, int x, int y)
    {
        img->srState.posX = x;
        img->srState.posY = y;
        getImages()->push_back(img);
        return img;
    }
    void setResult(PanoImage* img)
    {
        delete result_;
        result_ = img;
    }
    void setMode(int mode) { editMode_ = mode; }
    void setSize(int w, int h)
    {
        panoWidth_ = w;
        panoHeight_ = h;
    }
    // Placeholder overlaps: only their number is read here.
    void setOverlapCount(int n) { overlaps_.assign(size_t(n), nullptr); }
    // Overlap i becomes o, which the document then owns.
    void setOverlap(int i, Overlap* o) { overlaps_[size_t(i)] = o; }
    void setColorManagement(ColorManagement* cm)
    {
        delete cm_;
        cm_ = cm;
    }
};

// An 8-bit (PT_BGRA8) or 16-bit (PT_BGRA16) image whose pixel (x, y) is f(x, y).
inline PanoImage* image8(int w, int h, const std::function<uint32_t(int, int)>& f)
{
    auto* img = new PanoImage(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(img->rows[y])[x] = f(x, y);
    return img;
}
inline PanoImage* flat8(int w, int h, uint32_t c)
{
    return image8(w, h, [c](int, int) { return c; });
}
inline PanoImage* image16(int w, int h, const std::function<uint64_t(int, int)>& f)
{
    auto* img = new PanoImage(w, h, PT_BGRA16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint64_t*>(img->rows[y])[x] = f(x, y);
    return img;
}

inline uint32_t word(const QImage& img, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x];
}
inline uint32_t rgb(const QImage& img, int x, int y) { return word(img, x, y) & 0xFFFFFFu; }
inline uint32_t bg() { return EditorColors::editor_background & 0xFFFFFFu; }

// Scroll bars fixed by the test; DisplayProps reads them through its slot.
struct Scroll {
    int h = 0, v = 0;
    static int bars(void* host, int horizontal, int op, int)
    {
        auto* s = static_cast<Scroll*>(host);
        return op == 1 ? (horizontal ? s->h : s->v) : 0;
    }
};

} // namespace orx::test
