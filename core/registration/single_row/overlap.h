#pragma once
// The overlap of two neighbouring single-row images: the strip where the
// right image covers the right end of its left neighbour, divided into
// fine-tuning tiles, each with the small displacement that makes the two
// images' contents agree; Warp resamples the strip of both images so that
// they agree across it.
//
// Overlap coordinates: x from 0 at the right image's left edge (column
// left.w - width of the left image), y from 0 at the lower of the two tops
// (row max(d, 0) of the left image, max(-d, 0) of the right one), d being the
// right image's vertical offset. The width is the right image's overlap
// width, the height min(left.h, d + right.h) - max(d, 0); both are clamped to
// what the two images can hold, so damaged placements give an empty strip.
//
// A tile's offset is the displacement of the right image's content against
// the left's: right(x - offset) shows what left(x) shows. At column x it is
// shared as (x / width) offset for the left image and -(1 - x / width) offset
// for the right, so the left image is untouched at the strip's left edge and
// the right image at its right edge.
//
// The images are not owned. FineTune and Warp of different overlaps may run
// concurrently: each writes only its own tiles and the strips of its two
// images, which do not intersect between neighbouring overlaps.

#include "core/image/geometry.h"
#include "core/image/image_records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orx {

class BinaryImage;
class PanoImage;
class timageMem;

struct _tileoffset {
    _trect rect;   // overlap coordinates, right and bottom exclusive
    tpoint offset; // pixels
};
static_assert(sizeof(_tileoffset) == 24);

class Overlap {
public:
    // 0 MinTileSize (8..32, default 16), 1 Iterations (2..8, default 6),
    // 2 search range in percent of the tile size (66), 3 detail threshold (9),
    // 4 and 5 unused here (2, 1). Filled by the main window from the settings.
    static int vals[6];

    Overlap(PanoImage* left, PanoImage* right, bool adaptiveBlending, int index, int count);
    ~Overlap();
    Overlap(const Overlap&) = delete;
    Overlap& operator=(const Overlap&) = delete;

    // Geometry and histograms from the images' current placement; tiles,
    // manual-tuning copy and seam mask dropped, blend zone the whole strip.
    void Reinit();

    // Tiles from a stored tile block: int32 count N, then N records of six
    // int32 (left, top, right, bottom, offset x, offset y), little-endian.
    // Tiles are clamped to the strip and empty ones dropped. The one-argument
    // form trusts the block to hold 4 + 24 N bytes (the project reader checks
    // it); the sized form returns false, changing nothing, when it does not.
    // False for a null block. Clears the right image's blended flag.
    bool SetRawTiles(char* block);
    bool SetRawTiles(const char* block, size_t bytes);
    // The blend zone in strip columns, clamped to 0 .. width, start <= end.
    void setBlendRange(int start, int end);

    // Automatic tile search, appended to the tiles (the callers run it on an
    // overlap without tiles); progress through callback slot 38 when asked.
    // Always true: a failed allocation keeps the tiles found so far.
    bool FineTune(bool progress);
    // FineTune without progress in parts that may run at once: the strip's
    // first split gives independent halves. fineTuneParts starts the search
    // and returns the number of parts (0 when there is nothing to search);
    // part k puts its tiles into out and returns false when an allocation
    // failed; finishFineTune appends the parts in order up to the first
    // failed one, so the tiles are exactly those FineTune(false) finds.
    int fineTuneParts();
    bool fineTunePart(int k, std::vector<_tileoffset>* out);
    void finishFineTune(const std::vector<std::vector<_tileoffset>>& parts, const std::vector<char>& complete);
    // Resamples both strips by the tiles and fills the overlap histograms.
    // Nothing while the right image is marked blended. True unless memory
    // for the temporaries runs out.
    bool Warp(bool progress);

    void overlap2left(_trect* r) const;
    void overlap2right(_trect* r) const;
    // Image to overlap coordinates in place; true inside the strip, whose
    // last column and row count as outside.
    bool leftInToOverlap(tpoint* p) const;
    bool rightInToOverlap(tpoint* p) const;

    void setAdaptiveBlending(bool on) { adaptiveBlending = on; }
    bool isAdaptiveBlending() const { return adaptiveBlending; }
    // Bins and count of the present pixel pairs of two warped strips (blue,
    // green, red, mean of the three).
    bool do_overlapping_hist(PanoImage* warpedLeft, PanoImage* warpedRight);
    bool get_overlapping_hist(_Histogram* a, _Histogram* b) const;

    // Multi-band blend of the blend zone, in place in both images; the
    // columns each image gives up beyond the zone become transparent, and the
    // zone's seam replaces the mask. False when the pair blend failed (a disk
    // error of its levels): images, mask and zone are then as before.
    bool multiband_overlap_blend();
    // Blend unless the right image is marked blended, then mark it. False
    // (flag left clear) when the blend failed.
    bool Blend();
    // Warp and blend unless the right image is marked blended; the argument
    // has no effect. False when either step failed.
    bool WarpNBlend(bool unused);
    // Manual blend mode: warped copies of both strips, re-blended from them
    // whenever the zone moves. manual_overlap_blend is false when the blend
    // failed or there are no copies.
    bool enter_manual_blend();
    bool manual_overlap_blend();
    bool exit_manual_blend();
    BinaryImage* getBinaryMask() const { return mask; }

    // Manual fine-tuning: the right image's strip saved and overwritten by the
    // tiles' previews, the left image's strip marked (transparency XOR 0xF0)
    // until exit_manual_finetune, which restores both and warps and blends.
    bool enter_manual_finetune();
    bool exit_manual_finetune();
    bool inManualFinetune() const { return savedRight != nullptr; }
    void tile_preview(unsigned i);
    bool is_tile_active(int i) const;
    int first_active_tile() const;
    void insert_active_tile(int i);
    void set_active_tile(int i);
    // Tiles above tile i, or level with it and further left; 0 outside.
    int getOrderedTileNum(int i) const;
    // Background of the tile previews (0x00RRGGBB); the document sets it from
    // the editor colours.
    static uint32_t previewBackground;
    // Whether the final refinement of a tile takes its step: only for a best
    // comparison score below 750 (765 means that no pixel pair met).
    static bool refinementStepTaken(double bestScore) { return bestScore < 750.0; }

    // Adds the tiles' displacement of one image to field (width x height, two
    // floats per pixel, zeroed by the caller).
    void tile_warp(timageMem* field, bool forLeft, bool progress);
    // Resamples the image's strip at the displaced positions into dest (strip
    // size, the image's pixel type) and copies it back into the image.
    void warp_overlap(PanoImage* image, PanoImage* dest, timageMem* field, bool forLeft, bool progress);

    std::vector<_tileoffset> tiles;
    std::vector<_tileoffset> savedTiles;
    PanoImage* left = nullptr;
    PanoImage* right = nullptr;
    _Histogram leftHist;
    _Histogram rightHist;
    int width = 0;
    int height = 0;
    int startOverlap = 0;
    int startOffset = 0;
    int blendStart = 0;
    int blendEnd = 0;
    int tileDone = 0;
    int tileCount = 0;
    std::vector<int> activeTiles;
    PanoImage* savedRight = nullptr; // owned
    _Histogram overlapHistLeft;
    _Histogram overlapHistRight;
    bool adaptiveBlending = false;
    PanoImage* blendLeft = nullptr;  // owned
    PanoImage* blendRight = nullptr; // owned
    BinaryImage* mask = nullptr;     // owned
    // Low transparency bytes of a 16-bit left strip while it is marked.
    std::vector<uint8_t> savedLowAlpha;
    int index = 0;
    int count = 0;

private:
    int verticalOffset() const;
    // Displacement share of a tile at its centre column.
    tpoint splitShift(const _trect& r, tpoint offset) const;
    // Brightness correction between the two strips' mean luminance.
    int brightnessCorrection() const;
    // Reduced, embossed tiles of both images around r, the right one shifted
    // by -offset; null pair when either cannot be cut.
    void cutTiles(const _trect& r, tpoint shift, tpoint offset, int marginX, int marginY, int reduction, int d,
                  PanoImage** lt, PanoImage** rt) const;
    // out: where the tiles go (null: the overlap's own tiles).
    void finetune_rek(_trect r, tpoint offset, int factor, int depth, bool progress,
                      std::vector<_tileoffset>* out = nullptr);
    void finetune_quarter(_trect r, tpoint offset, int depth, bool splitAcrossX, bool progress,
                          std::vector<_tileoffset>* out = nullptr);
    void finetune_rek_end(_tileoffset* tile, int factor, bool progress);
    // Tile count and progress count of a new search.
    void startFineTune();
    // Whether the search splits r at depth, and its two halves.
    bool splitsAt(const _trect& r, int depth, _trect* first, _trect* second, bool* acrossX) const;
};

} // namespace orx
