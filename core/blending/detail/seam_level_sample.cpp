#include "core/blending/detail/seam_level_sample.h"

#include <cmath>
#include <cstring>

namespace orx::OxRenderer::detail {

namespace {

struct RowSample {
    bool valid = false;
    float c[3] = {0, 0, 0};
};

RowSample sampleRow(const _disk_pyramid_level* l, int x0, int y, float fx)
{
    RowSample r;
    if (y < 0 || y >= l->height)
        return r;
    DiskStreamImage* colour = l->colour;
    const unsigned char* line = colour->getLine(y, true);
    const unsigned char* alpha = nullptr;
    if (l->alpha) {
        try {
            alpha = l->alpha->getLine(y, true);
        } catch (...) {
            colour->unlockLine(y);
            throw;
        }
    }
    int16_t v[2][3];
    bool has[2];
    for (int i = 0; i < 2; ++i) {
        const int x = x0 + i;
        has[i] = x >= 0 && x < l->width && (!alpha || alpha[x] != 255);
        if (has[i])
            std::memcpy(v[i], line + 6 * static_cast<size_t>(x), 6);
    }
    colour->unlockLine(y);
    if (l->alpha)
        l->alpha->unlockLine(y);
    if (has[0] && has[1]) {
        r.valid = true;
        for (int k = 0; k < 3; ++k)
            r.c[k] = float(int(float(v[1][k]) * fx + float(v[0][k]) * (1.0f - fx) + 0.5f));
    } else if (has[0] || has[1]) {
        r.valid = true;
        for (int k = 0; k < 3; ++k)
            r.c[k] = float(v[has[0] ? 0 : 1][k]);
    }
    return r;
}

} // namespace

void seamLevelSample(const _disk_pyramid_level* l, double x, double y, int16_t out[3])
{
    const int x0 = int(x), y0 = int(y);
    const float fx = float(x - std::floor(x)), fy = float(y - std::floor(y));
    const RowSample upper = sampleRow(l, x0, y0, fx), lower = sampleRow(l, x0, y0 + 1, fx);
    for (int k = 0; k < 3; ++k) {
        float v;
        if (!upper.valid)
            v = lower.c[k];
        else if (!lower.valid)
            v = upper.c[k];
        else
            v = float(int(lower.c[k] * fy + upper.c[k] * (1.0f - fy) + 0.5f));
        out[k] = int16_t(int(v));
    }
}

} // namespace orx::OxRenderer::detail
