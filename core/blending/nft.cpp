#include "core/blending/nft.h"

#include "core/image/alloc.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orx::OxRenderer {

NFT::NFT(int w, int h, bool opt, void (*prog)(int, int))
    : width(w), height(h), optimize(opt), progress(prog)
{
}

namespace {

// Transparency access for both channel depths; threshold and full scale of the
// feathering weight follow the depth.
template <typename T>
struct AlphaAccess {
    static constexpr uint32_t transparentFrom = sizeof(T) == 1 ? 255u : 65280u;
    static constexpr uint32_t weightScale = sizeof(T) == 1 ? 254u : 65279u;

    static T* pixel(tbaseImageData* img, int x, int y) { return reinterpret_cast<T*>(img->rows[y]) + 4 * x; }
    static bool transparent(tbaseImageData* img, int x, int y) { return pixel(img, x, y)[3] >= transparentFrom; }
};

struct TallocFree {
    void operator()(float* p) const { tfree(p); }
};

template <typename T>
void grassfire(tbaseImageData* image)
{
    using A = AlphaAccess<T>;
    const int w = image->width, h = image->height;

    tbaseImageData d;
    d.width = w;
    d.height = h;
    d.pixelType = PT_GRAY32;
    d.blockLimit = 4096000;
    d.init();
    auto D = [&d](int x, int y) -> float& { return reinterpret_cast<float*>(d.rows[y])[x]; };

    std::unique_ptr<float, TallocFree> colCounter(reinterpret_cast<float*>(talloc(uint32_t(sizeof(float) * size_t(w)))));
    std::unique_ptr<float, TallocFree> rowCounter(reinterpret_cast<float*>(talloc(uint32_t(sizeof(float) * size_t(h)))));
    float* col = colCounter.get();
    float* row = rowCounter.get();

    // Forward pass: run lengths of opaque pixels from the left and from the top.
    std::fill(col, col + w, 0.0f);
    std::fill(row, row + h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (A::transparent(image, x, y)) {
                D(x, y) = 0.0f;
                col[x] = row[y] = 0.0f;
            } else {
                col[x] += 1.0f;
                row[y] += 1.0f;
                D(x, y) = std::min(col[x], row[y]);
            }
        }

    // Backward pass: run lengths from the right and from the bottom.
    std::fill(col, col + w, 0.0f);
    std::fill(row, row + h, 0.0f);
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            if (A::transparent(image, x, y)) {
                col[x] = row[y] = 0.0f;
            } else {
                col[x] += 1.0f;
                row[y] += 1.0f;
                D(x, y) = std::min({D(x, y), col[x], row[y]});
            }
        }

    // Relaxation with unit steps: rows both ways, then columns both ways. The
    // result is the city-block distance to the nearest transparent pixel.
    auto relax = [](float c, float& v) {
        if (c != 0.0f && v > c + 1.0f)
            v = c + 1.0f;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 1; x < w; ++x)
            relax(D(x - 1, y), D(x, y));
        for (int x = w - 2; x >= 0; --x)
            relax(D(x + 1, y), D(x, y));
    }
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x)
            relax(D(x, y), D(x, y + 1));
    for (int y = h - 1; y >= 1; --y)
        for (int x = 0; x < w; ++x)
            relax(D(x, y), D(x, y - 1));
    float maxD = 0.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            maxD = std::max(maxD, D(x, y));

    // The lower bound keeps images with only thin opaque strips from being
    // stretched to the full weight range (and D above 0 for any image).
    const float halfMin = 0.5f * float(std::min(w, h));
    const float scale = float(std::max(double(maxD), double(halfMin) * 0.66));

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (A::transparent(image, x, y))
                continue;
            const float q = D(x, y) / scale * float(A::weightScale);
            const uint32_t g = q > 0.0f ? uint32_t(q) : 0u;
            A::pixel(image, x, y)[3] = T(g > A::weightScale ? 0u : A::weightScale - g);
        }
}

} // namespace

void NFT::grassfireCreateDistanceAlphaChannel(tbaseImageData* image)
{
    if (!image || !image->hasStorage() || image->width <= 0 || image->height <= 0 || image->channels != 4)
        return;
    if (image->bytesPerPixel == 4)
        grassfire<uint8_t>(image);
    else if (image->bytesPerPixel == 8)
        grassfire<uint16_t>(image);
}

} // namespace orx::OxRenderer
