#pragma once
// Multi-band blender of multi-row panoramas without a seam search. The
// panorama is made stripe by stripe (64 rows) from top to bottom: each batch
// of mutually non-overlapping photographs is projected into the stripe, its
// rows are pushed through a streaming Gaussian/Laplacian pyramid (1-4-6-4-1
// kernel, Burt & Adelson 1983) and every Laplacian row is merged into the
// result pyramid as soon as the coarser rows it needs exist, preferring the
// more opaque contribution: sharply at fine levels, softly at coarse ones.
// The collapsed level 0 is the result: one disk-streamed image of four
// 16-bit channels (B, G, R, T; T 0 opaque, 0xFF00 and above no data) and no
// transparency image.
//
// Memory: per batch and level a few rows in memory, the stripe (64 rows at
// level 0); the result pyramid lives in the disk-streamed store. Photographs
// are paged in when a stripe first samples them and released after the
// first stripe that did not.
//
// One render per object, on the calling thread; projection and row work run
// on the worker pool.

#include "core/blending/blenders/blender.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orx::OxRenderer {

class DiskStreamImage;

// A pyramid pixel: colour at half the 16-bit value (signed differences in
// Laplacian levels), transparency 16-bit with 0 opaque.
struct FmbPixel {
    int16_t c[3];
    uint16_t t;
    bool hasData() const { return t < 0xFF00; }
};
static_assert(sizeof(FmbPixel) == 8);

class FmbBlend : public Blender {
public:
    FmbBlend(std::vector<PanoImage*>& images, std::vector<_TmpImgFile>* tmpFiles, _map_section section,
             int projectionType, int width, int height, int unused, std::string tempFolder);
    ~FmbBlend() override;

    // Blends every photograph into result (the caller owns result->colour;
    // result->alpha stays null). Graphics layers are the caller's to draw
    // (layers is not used). fillMode 1: pixels without data take the
    // background (0xRRGGBB, unless 0xFFFFFF); 2: inpainted; else left without
    // data. False without a result: no photographs, cancelled, or a disk
    // error of any level (the record is then all zero).
    bool renderMultiRow(bool nonOverlapping, _disk_pyramid_level* result, tInterpolationMode mode,
                        LayerImages* layers, int fillMode, unsigned background, ColorManagement* colour,
                        bool (*loader)(_TmpImgFile, BaseImage*), void (*progress)(int, int),
                        int (*cancel)()) override;
    // Disk space of the result and stripe pyramids in bytes.
    long long memoryNeeded() override;

    // Levels of a w x h output: 1 plus the halvings while both sides are at
    // least 20 (at most 29).
    static int levelCountFor(int w, int h);
    // Rows of the stripe at level k: 64, 35, 21, 14, 10, 8, 7, 7, ...
    static int stripeRows(int k);
    // Merge stretch of level k: 48 x 0.58^k, at least 1.
    static float stretch(int k);
    // Merges P into R by opacity (R without data takes P whole).
    static void mergePixel(FmbPixel& R, const FmbPixel& P, float stretch);

    int levelCount() const { return levels; }
    static constexpr int kStripeHeight = 64;

    struct Batch; // streaming state of one batch

private:
    bool finish(_disk_pyramid_level* result);
    void freeResultPyramid();
    bool collapse();

    int levels = 1;
    bool cancelled = false;
    bool error = false;
    int fillMode = 0;
    unsigned background = 0;
    void (*progress)(int, int) = nullptr;
    int (*cancel)() = nullptr;
    std::vector<DiskStreamImage*> resultPyramid;
    std::vector<std::array<int, 2>> sizes; // w_k, h_k

    friend struct Batch;
};

} // namespace orx::OxRenderer
