// Focal correction (warp to the single-row panorama geometry) and the
// neighbour placement search of the single-row aligner. The settings block
// is a plain record: only its header is used, nothing of the document links.

#include "core/document/config/pano_config.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/image_distortion.h"
#include "core/registration/plane_projection.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace orx {

namespace {

// The first column of a row whose source x is inside the photograph.
struct RowFinding {
    bool found = false;
    int x = 0;
    double sy = 0.0;
};

// Shared by the threads of one warp. The pointers are borrowed from runWarp(), and each row writes
// only its own line of dst and its own element of rows, so no lock is needed.
struct WarpJob {
    const SRPlaneProjection* proj = nullptr;
    const tbaseImageData* src = nullptr;
    BaseImage* dst = nullptr;
    std::vector<RowFinding>* rows = nullptr;
};

// Works backwards: for each target pixel the projection names the source position, which is
// sampled there and then corrected for vignetting. This way each target pixel is written exactly
// once and no holes appear.
void warpRow(int y, void* data)
{
    const WarpJob& job = *static_cast<WarpJob*>(data);
    unsigned char* out = job.dst->rows[y];
    RowFinding f;
    const bool sixteen = job.src->bytesPerPixel == 8;
    for (int x = 0; x < job.dst->width; ++x) {
        double sx = 0.0, sy = 0.0;
        job.proj->getPixel(x, y, &sx, &sy);
        if (!f.found && sx >= 0.0) {
            f.found = true;
            f.x = x;
            f.sy = sy;
        }
        if (sixteen) {
            RGBA16 p;
            job.src->pixelBilinearRGBAi<RGBA16>(sx, sy, p);
            uint64_t v;
            std::memcpy(&v, &p, 8);
            v = job.proj->applyVignetting_16(v, sx, sy);
            std::memcpy(out + size_t(x) * 8, &v, 8);
        } else {
            RGBA8 p;
            job.src->pixelBilinearRGBAi<RGBA8>(sx, sy, p);
            uint32_t v;
            std::memcpy(&v, &p, 4);
            v = job.proj->applyVignetting(v, sx, sy);
            std::memcpy(out + size_t(x) * 4, &v, 4);
        }
    }
    (*job.rows)[size_t(y)] = f;
}

bool warpable(const PanoImage& img)
{
    return img.hasStorage() && img.width > 0 && img.height > 0 && (img.bytesPerPixel == 4 || img.bytesPerPixel == 8);
}

// Corners from the per-row findings, as a top-to-bottom pass decides them.
void cornersFromRows(const std::vector<RowFinding>& rows, int newWidth, int height, _cornerstruct& c)
{
    bool haveTop = false, haveBottom = false;
    int tlx = 0, tly = 0, blx = 0, bly = height - 1;
    for (int y = 0; y < height && !haveBottom; ++y) {
        const RowFinding& f = rows[size_t(y)];
        if (!f.found)
            continue;
        if (!haveTop && f.sy >= 0.0) {
            haveTop = true;
            tlx = f.x;
            tly = y;
        }
        // The first row whose source lies past the photograph sets the bottom, two rows higher up:
        // with height 3000 and sy reaching 3000 at row 2990, bly is 2988. If no row gets that far,
        // the last one is used the same way and gives 2997.
        if (f.sy >= height || y == height - 1) {
            haveBottom = true;
            blx = f.x;
            bly = y - 2;
        }
    }
    if (!haveTop)
        tlx = tly = 0;
    if (!haveBottom) {
        blx = 0;
        bly = height - 1;
    }
    // Only the left edge was searched; the right one is taken as its mirror image, so newWidth
    // 1000 and tlx 40 give trx 959.
    int trx = newWidth - tlx - 1, try_ = tly;
    int brx = newWidth - blx - 1, bry = bly;
    // This and the next two checks keep opposite corners at least one pixel apart.
    if (tlx >= trx)
        trx = tlx + 1;
    if (blx >= brx)
        brx = blx + 1;
    if (bly <= tly)
        bly = bry = tly + 1;
    c.x1 = tlx;
    c.y1 = tly;
    c.x2 = trx;
    c.y2 = try_;
    c.x3 = brx;
    c.y3 = bry;
    c.x4 = blx;
    c.y4 = bly;
}

bool runWarp(PanoImage& img, const SRPlaneProjection& proj, bool parallel, bool trackCorners, bool showProgress,
             void (*progress)(int, int))
{
    const int newWidth = proj.getNewWidth();
    if (!proj.valid() || newWidth <= 0)
        return false;
    // The checks above come before the first change, so a refused warp leaves the image as it was.
    img.srState.focalCorrected = true;
    _cornerstruct& c = img.srState.corners;
    c = {};
    // Without trackCorners these start values remain in corners, the left ones at the right edge
    // and the top ones at the bottom, and savedCorners keeps what it held.
    c.x1 = newWidth;
    c.y1 = img.height;
    c.x2 = 0;
    c.y2 = img.height;
    c.x3 = 0;
    c.y3 = 0;
    c.x4 = newWidth;
    c.y4 = 0;

    // The warp still reads img while it writes, so it needs a separate target; img takes over the
    // pixels only after the last row.
    auto tmp = std::make_unique<BaseImage>(newWidth, img.height, img.pixelType);
    std::vector<RowFinding> rows(size_t(img.height));
    WarpJob job{&proj, &img, tmp.get(), &rows};
    void (*report)(int, int) = showProgress ? progress : nullptr;
    if (parallel) {
        multiThreadedParallelLoop(warpRow, &job, 0, 0, img.height, report, 0, img.height, 20);
    } else {
        for (int y = 0; y < img.height; ++y) {
            if (report && y % 20 == 0)
                report(y, img.height);
            warpRow(y, &job);
        }
    }
    if (trackCorners) {
        cornersFromRows(rows, newWidth, img.height, c);
        img.srState.savedCorners = c;
    }
    img.takePixels(tmp.get());
    return true;
}

double horizonOf(const _panoconfig& pc)
{
    return pc.useHorizon ? pc.horizon : 0.5;
}

} // namespace

bool PanoImage::focal_correction(_panoconfig* pc, double focal, double b, OxRegistration::ImageDistortion* lens,
                                 double c, double d, OxRegistration::MRExposureCorrection* exp, bool flag,
                                 bool trackCorners, bool showProgress, void (*progress)(int, int))
{
    if (!pc || !warpable(*this))
        return false;
    // Unlike focal_correction_old(), this passes the lens without asking hasDistortion, multiplies
    // d by 100 and hands on exp; its rows run in parallel.
    const SRPlaneProjection proj(false, width, height, int(pc->filmWidth), int(pc->filmHeight), focal,
                                 horizonOf(*pc), b, lens, pc->spherical, flag, d * 100.0, c,
                                 bytesPerPixel == 8 ? 1 : 0, exp);
    return runWarp(*this, proj, true, trackCorners, showProgress, progress);
}

bool PanoImage::focal_correction_old(_panoconfig* pc, double focal, double b, OxRegistration::ImageDistortion* lens,
                                     double c, double d, bool flag, bool trackCorners, bool showProgress,
                                     void (*progress)(int, int))
{
    if (!pc || !warpable(*this))
        return false;
    const SRPlaneProjection proj(true, width, height, int(pc->filmWidth), int(pc->filmHeight), focal,
                                 horizonOf(*pc), b, hasDistortion ? lens : nullptr, pc->spherical, flag, d, c,
                                 bytesPerPixel == 8 ? 1 : 0, nullptr);
    return runWarp(*this, proj, false, trackCorners, showProgress, progress);
}

// Tries the stored offset of b with x shifts x0..x1 and y shifts -1..1 and keeps the placement
// with the lowest score. If nothing scores below 196608, dx and dy stay untouched and that start
// value is returned, as it is for null arguments.
double PanoImage::align(PanoImage* a, PanoImage* b, int* dx, int* dy, int x0, int x1, int c, bool flag)
{
    double best = 196608.0;
    if (!a || !b || !dx || !dy)
        return best;
    const int oy = b->srState.offsetY, ox = b->srState.offsetX;
    for (int i = oy - 1; i <= oy + 1; ++i) {
        const int64_t jFrom = int64_t(x0) + a->width - ox;
        // The upper limit keeps at least three columns of a from j to its right edge. The 64-bit
        // sums cannot overflow with extreme shifts.
        const int64_t jTo = std::min<int64_t>(int64_t(x1) + a->width - ox, int64_t(a->width) - 3);
        auto place = [&](int64_t j) {
            const double r = ImageCompare::std_compare(a, b, int(j), i, flag, nullptr);
            // Strictly smaller, so the first of equal scores wins. With a 1000 wide, ox 200 and x0
            // -5, j starts at 795; j = 803 means a shift of 3, stored less c.
            if (r < best) {
                *dx = int(ox + j - a->width - c);
                *dy = i - oy;
                best = r;
            }
        };
        if (jFrom > jTo)
            continue;
        // Placements fully left of a all score alike (no pairs): only the
        // first of them can win, so a huge range cannot stall the search.
        place(jFrom);
        for (int64_t j = std::max<int64_t>(jFrom + 1, -int64_t(b->width)); j <= jTo; ++j)
            place(j);
    }
    return best;
}

} // namespace orx
