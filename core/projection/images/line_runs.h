// Bilinear runs of a disk copy, shared by the line callbacks of the disk
// renderer and of the stripe blender.
#pragma once

#include "core/blending/disk_stream_samplers.h"
#include "core/projection/images/renderer.h"
#include "core/projection/mapping_transform.h"
#include "core/registration/exposure_correction.h"

#include <cmath>
#include <cstring>

namespace orx {

// The distance from the photograph's centre that vignetting needs, worked
// out once per target pixel and kept in the line's z (negative: not yet).
template <typename Correction>
inline double vignetteRadius(double& z, const Correction& ec, const cacheImage& photo, double sx, double sy)
{
    if (z < 0.0 && ec.hasVignetting()) {
        const double dx = sx - photo.width / 2.0, dy = sy - photo.height / 2.0;
        z = std::sqrt(dx * dx + dy * dy);
    }
    return z;
}

// Longest run of bilinearRunSamples.
constexpr int kLineRun = 64;

// Positions a..a + n - 1 (n <= kLineRun) of a line sampled bilinearly from
// a disk copy in one sampler call: put[i] tells whether position a + i gives
// a pixel (a sample that is not marked transparent), w[i] that pixel with
// the exposure applied, in the order of exposure calls of the pixel-by-pixel
// path.
template <typename Pixel, typename Word>
void bilinearRunSamples(OxRenderer::DiskLineCache& lines, const cacheImage& photo,
                        const OxRegistration::MRExposureCorrection* ec, _t2DR* line, int a, int n, Word* w,
                        unsigned char* put)
{
    static_assert(sizeof(_t2DR) == 3 * sizeof(double) && sizeof(Pixel) == sizeof(Word));
    constexpr int kTShift = 8 * int(sizeof(Word)) - 8; // the high byte of T
    Pixel px[kLineRun];
    OxRenderer::bilinearRowCached(lines, &line[a].x, 3, n, px, put);
    for (int i = 0; i < n; ++i) {
        if (!put[i])
            continue;
        Word s;
        std::memcpy(&s, &px[i], sizeof s);
        if ((s >> kTShift) == 0xFFu) {
            put[i] = 0;
            continue;
        }
        if (ec) {
            _t2DR& p = line[a + i];
            if constexpr (sizeof(Word) == 4)
                s = ec->apply8bit_dithered(s, vignetteRadius(p.z, *ec, photo, p.x, p.y));
            else
                s = ec->apply16bit(s, vignetteRadius(p.z, *ec, photo, p.x, p.y));
        }
        w[i] = s;
    }
}

} // namespace orx
