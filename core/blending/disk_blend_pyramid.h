#pragma once
// Level operations of the disk blenders' Laplacian pyramids (Burt & Adelson
// 1983): level geometry and allocation, the 5-tap Gaussian reduction
// (1 4 6 4 1), the expansion that builds and collapses Laplacian levels, the
// pyramid of the seam mask, the merge of a batch pyramid into the
// accumulated one under that mask, the collapse with smoothing of the pole
// rows, a validity-aware bilinear sampler and the rectangle operations.
//
// Levels are disk-streamed images (any size passes through a few rows of
// memory): colour of pixel type 11 (three 16-bit channels B, G, R; Gaussian
// levels 0..32767, Laplacian levels signed), fill 0x7FFF; transparency of
// pixel type 8 (0 opaque, 255 no data), fill 255. Mask levels have no colour
// image; their byte is the weight of the accumulated image against the
// batch (0..254), 255 where no weight is set. Level k of a w x h output has
// the size of level k - 1 halved (integer division). Rectangles are
// {left, top, right, bottom}, right and bottom exclusive, in the pixels of the
// level they apply to.
//
// Threads: the members run on the calling thread and spread column stripes
// (or rows) over the worker pool, switching the disk store into multi-threaded
// mode for the loop on multi-core machines. Results do not depend on the
// number of threads: every pixel is computed from inputs no concurrent worker
// writes, and the merge's dither is drawn per pixel position (see ditherSeed).
// Disk errors stay in the images' error state; freePyramid collects them into
// hasError(). A failed allocation throws std::bad_alloc on the calling thread.

#include "core/blending/disk_stream_image.h"
#include "core/image/geometry.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace orx::OxRenderer {

using tPyramid = std::vector<_disk_pyramid_level>;
using tPyramidProgress = void (*)(int done, int total);

// State of the dither generator x <- x * 214013 + 2531011 (32-bit wrap),
// 12345678 at program start and never reset; one draw gives
// ((x >> 16) & 0x7FFF) * 2 / 32767 - 1 from the new state.
extern std::atomic<uint32_t> g_seed;
// Draws from g_seed (atomic update).
double ditherDraw();
// Advances g_seed by one step and returns the new state.
uint32_t ditherStep();

class DiskBlendPyramid {
public:
    static constexpr int kMinLevelSize = 20;
    static constexpr int kMaxReductions = 29;
    static constexpr int kBand = 64; // rows per band and pool thread of the one-pass builds

    DiskBlendPyramid(int width, int height, bool is360, int projectionType, _map_section section);
    virtual ~DiskBlendPyramid();
    DiskBlendPyramid(const DiskBlendPyramid&) = delete;
    DiskBlendPyramid& operator=(const DiskBlendPyramid&) = delete;

    // Level count for the output size: halve while both sides are at least
    // kMinLevelSize and fewer than kMaxReductions halvings were made; the
    // count is the halvings + 1. Stores it in levelCount.
    int calcLevels();
    // Size of level k of the output.
    void levelSize(int k, int* w, int* h) const;

    // Appends levels first .. levelCount - 1 to p. Throws std::length_error
    // when a level would be empty.
    void allocPyramid(tPyramid* p, int first, bool maskOnly);
    // Deletes every image (reading its error state first) and empties p.
    void freePyramid(tPyramid* p);
    // Copies the pixels of src entry (size(src) - size(dst) + i) into dst
    // entry i; stops at the first pair of different size.
    void copyPyramid(tPyramid* dst, tPyramid* src);

    // Gaussian reduction of the part r of fine into coarse (coarse pixels
    // whose centre (2X, 2Y) lies in r). binaryAlpha: any data makes it opaque.
    static bool reduceLevel(_disk_pyramid_level* fine, _disk_pyramid_level* coarse, _trect* r, bool wrap,
                            tPyramidProgress progress, bool binaryAlpha, bool unused);
    // Expansion of coarse into the part r of fine, at fine pixels with data:
    // mode 0 subtracts (Laplacian), 1 adds (collapse), other modes replace.
    // fullSupport: only where all coarse taps have data.
    static void buildLaplaceLevel(_disk_pyramid_level* fine, _disk_pyramid_level* coarse, _trect* r, int mode,
                                  bool wrap, tPyramidProgress progress, bool fullSupport);
    // The same, calling rowDone(y, context) after each fine row y is done (on
    // the same thread, while the row is likely still in the cache).
    static void buildLaplaceLevelRows(_disk_pyramid_level* fine, _disk_pyramid_level* coarse, _trect* r, int mode,
                                      bool wrap, tPyramidProgress progress, bool fullSupport,
                                      void (*rowDone)(int y, void* context), void* context);
    // One-byte reduction and expansion (the whole target image is first set
    // to 255). dataOnly leaves 255 out, else 255 counts as 254; results stay
    // in 0..254 where any tap counts.
    static void alpha255GaussDownsampling(DiskStreamImage* fine, DiskStreamImage* coarse, _trect* r,
                                          bool dataOnly, bool wrap, tPyramidProgress progress);
    static void alpha255GaussUpsampling(DiskStreamImage* fine, DiskStreamImage* coarse, _trect* r, bool dataOnly,
                                        bool wrap, bool unused, bool dither);
    // Hard (0 or 255) expansion of a mask level; r in coarse pixels.
    bool expandAlphaLevel(_disk_pyramid_level* coarse, _disk_pyramid_level* fine, _trect* r);
    // Completes the mask pyramid from mask level `level` (r in its pixels):
    // hard seams below, blurred seams above.
    void buildAlphaPyramid(tPyramid* masks, _trect* r, int level, int unused);
    // Gaussian levels 1 .. count - 1 of p from level 0 over r (level-0 pixels).
    bool buildGauss(tPyramid* p, int count, _trect* r, int unused);
    // Laplacian pyramid from level 0 in one banded pass over r.
    bool buildGaussLaplace(tPyramid* p, int unused, _trect* r, tPyramidProgress unusedProgress, int, int);
    // Turns the Gaussian batch pyramid into Laplacian levels and merges it
    // level by level into the accumulated pyramid under the mask pyramid.
    void buildLaplaceNMerge(_trect* r, bool dither);
    // Merges an already Laplacian batch pyramid.
    void mergeLevels(_trect* r, bool dither);
    // Row merge over [r.left, r.right): mask = share of the accumulated
    // pixel, each side weighted by its opacity. Dither draws from g_seed.
    static void mergeLine(short* dst, short* src, unsigned char* dstT, unsigned char* srcT, _trect* r,
                          unsigned char* mask, bool dither);
    // Collapses p into its level 0; poles smooths the rows at the lower pole.
    void sumUpPyramid(tPyramid* p, int unused, bool poles);
    void poleAdjust(_disk_pyramid_level* l, double* degrees);
    void poleAdjustMixLine(unsigned short* colour, unsigned char* transparency, double keep, int width);
    // Bilinear colour at (x, y) from the neighbours that have data.
    static void interpol(_disk_pyramid_level* l, double x, double y, short* c0, short* c1, short* c2, bool wrap);
    // Grows r by the support of the whole pyramid (level-0 pixels).
    void enhanceValidRect(_trect* r);
    // Grows a rectangle of accumulated level k.
    void enhanceAlphaRect(_trect* r, int k);
    // Every byte of t to 0 (opaque).
    void setValid(DiskStreamImage* t);

    // Per-pixel dither draw for merges on the worker pool: a function of the
    // call's base state, the level, and the pixel position only.
    static double ditherAt(uint32_t base, int level, int x, int y, int draw);

    bool hasError() const { return errorFlag; }

    // Fields read by the operations.
    int width;
    int height;
    bool is360;
    int projectionType; // 2 cylindrical, 4 spherical
    _map_section section;
    bool strictValidity = false;
    bool keepMasks = false;
    int levelCount = 1;
    int maskLevel = 0;
    tPyramidProgress progress = nullptr;
    bool errorFlag = false;

    tPyramid accumulated; // A: the blend so far
    tPyramid batchLevels; // B: the batch being merged
    tPyramid masks;       // C: the seam mask pyramid

private:
    // One merge row of level k: accumulated colour/alpha, batch colour/alpha, mask.
    static void mergeRow(short* dst, const short* src, unsigned char* dstT, const unsigned char* srcT, int x0,
                         int x1, const unsigned char* mask, bool dither, uint32_t base, int level, int y);
    friend void mergeLevel_func(int, void*);
    friend void mergeloop(int, void*);
    friend void laplaceMergeLevel_func(int, void*);
};

// Loop bodies of the parallel level steps (index = stripe, or row for mergeloop).
void reduceLevel_func(int index, void* context);
void laplaceLevel_func(int index, void* context);
void mergeLevel_func(int index, void* context);
void mergeloop(int index, void* context);
void laplaceMergeLevel_func(int index, void* context);

} // namespace orx::OxRenderer
