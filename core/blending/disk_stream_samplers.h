#pragma once
// Pixel samplers over disk-streamed images: the disk-stream instance of the
// sampler mix-in. Each member reads the lines it needs read-only and unlocks
// them before it returns, so samplers may run on several pool threads at once
// while the store is in multi-threaded mode.
//
// Coordinates are pixels: pixel (i, j) covers [i, i+1) x [j, j+1), and x = 3.0
// samples pixel 3 exactly. A position outside the image (or NaN) gives every
// channel at its maximum (fully transparent). T is transparency, 0 opaque; a tap
// counts as transparent only when its T is exactly the maximum.
// The WrapHorz members (and pixelNearestWrap) treat the columns as a ring for
// 360-degree images; rows never wrap.

#include "core/image/pixel_types.h"
#include "core/image/samplers.h"

namespace orx::OxRenderer {
class DiskStreamImage;
}

namespace orx {

template <>
class tImageTransform<OxRenderer::DiskStreamImage> {
public:
    // Instantiated for RGBA8 and RGBA16.
    template <typename P> void pixelBilinearRGBAi(double x, double y, P& out);
    template <typename P> void pixelBilinearAlphaRGBAi(double x, double y, P& out);
    template <typename P> void pixelBicubicRGBAi(double x, double y, P& out);
    template <typename P> void pixelBilinearWrapHorzRGBAi(double x, double y, P& out);
    template <typename P> void pixelBilinearAlphaWrapHorzRGBAi(double x, double y, P& out);
    template <typename P> void pixelBicubicWrapHorzRGBAi(double x, double y, P& out);
    // RGBA8 only: copies the pixel under (x, y) whole.
    void pixelNearestWrap(double x, double y, RGBA8& out);

private:
    OxRenderer::DiskStreamImage& self();
};

namespace OxRenderer {

// The lines of one disk-streamed image that a run of samples on one thread
// (for example one output row) reads, kept locked read-only until the cache
// ends, so that neighbouring samples do not lock and unlock the same lines
// again. Holds at most kLines lines; the line returned last stays valid
// through the next call. The image must outlive the cache.
class DiskLineCache {
public:
    static constexpr int kLines = 4;
    explicit DiskLineCache(DiskStreamImage* image) : image_(image) {}
    ~DiskLineCache();
    DiskLineCache(const DiskLineCache&) = delete;
    DiskLineCache& operator=(const DiskLineCache&) = delete;

    DiskStreamImage* image() const { return image_; }
    // Line y read-only, or null when the store cannot give it.
    const unsigned char* line(int y);

private:
    DiskStreamImage* image_;
    int rows_[kLines] = {-1, -1, -1, -1};
    const unsigned char* data_[kLines] = {};
    int next_ = 0;
    int recent_ = -1; // slot of the line returned last
};

// The bilinear sampler of the image (pixelBilinearRGBAi), its lines read
// through the cache; the same result. Instantiated for RGBA8 and RGBA16.
template <typename P>
void pixelBilinearCached(DiskLineCache& cache, double x, double y, P& out);

// A run of n bilinear samples through the cache, each the value
// pixelBilinearCached gives: position i is (pos[i * stride], pos[i * stride
// + 1]). A position with a negative x is no sample (hit[i] = 0, out[i] left
// alone); every other gets hit[i] = 1. The two source lines are looked up
// again only where the run moves to other rows. Instantiated for RGBA8 and
// RGBA16.
template <typename P>
void bilinearRowCached(DiskLineCache& cache, const double* pos, int stride, int n, P* out, unsigned char* hit);

} // namespace OxRenderer

} // namespace orx
