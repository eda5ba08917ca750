#pragma once
// What the single-row disk blender needs of the document: the re-warp of a
// full-size photograph into the row's geometry, and the blend masks of the
// overlaps of neighbouring photographs. The document implements both; the
// blender takes the re-warp service as the untyped pointer of its render and
// mapping calls.

#include "core/image/geometry.h"
#include "core/image/samplers.h"

#include <cstdint>
#include <vector>

namespace orx {
class BinaryImage;
class PanoImage;
} // namespace orx

namespace orx::OxRenderer {

// One prepared photograph: the first member is the photograph to sample
// (its placement and height), fullWidth its full-size width.
struct RewarpRecord {
    PanoImage* image = nullptr;
    int fullWidth = 0;
    int fullHeight = 0;
};

class RewarpService {
public:
    virtual ~RewarpService() = default;

    // Prepares photograph i for sampling; one photograph at a time.
    virtual RewarpRecord* init_rewarp(int i, tInterpolationMode mode, int progressStart, int progressEnd) = 0;
    virtual void exit_rewarp(RewarpRecord* record) = 0;
    // The record of the prepared photograph, or null.
    virtual const RewarpRecord* currentRecord() const = 0;
    // The source pixel at a position of the prepared photograph (bytes B, G,
    // R, T; all ones = no data). Called from several threads at once.
    virtual uint32_t rewarp_pixel(double x, double y) const = 0;
    virtual uint64_t rewarp_pixel_16(double x, double y) const = 0;
    // rewarp_pixel (rewarp_pixel_16) of n positions, for a run of one row;
    // a service may work out what the positions share once.
    virtual void rewarp_row(const _tpointd* positions, int n, uint32_t* out) const
    {
        for (int k = 0; k < n; ++k)
            out[k] = rewarp_pixel(positions[k].x, positions[k].y);
    }
    virtual void rewarp_row_16(const _tpointd* positions, int n, uint64_t* out) const
    {
        for (int k = 0; k < n; ++k)
            out[k] = rewarp_pixel_16(positions[k].x, positions[k].y);
    }
    // Working-image pixels per full-size pixel (at most 1).
    virtual double previewScale() const = 0;
    // Loads photograph i's pixels into photo again: from its full-size
    // temporary file with the working photograph's edit history replayed
    // (fullSize), or from its temporary file. False when it could not.
    virtual bool reloadPhotograph(int i, PanoImage* photo, bool fullSize) = 0;
    // A hint that init_rewarp will take these photographs next, in this
    // order: a service may read their sources ahead (in parallel). The
    // results must not depend on it.
    virtual void preload(const std::vector<int>& photos) { (void)photos; }
    // A hint given while the blender still works on other photographs: a
    // service may start reading the first of these sources in the
    // background, for a later preload or init_rewarp to take. The results
    // must not depend on it.
    virtual void prefetch(const std::vector<int>& photos) { (void)photos; }
};

// The blend mask of overlap k, which joins photograph k (left) and k + 1.
class OverlapMask {
public:
    virtual ~OverlapMask() = default;
    // Set bit = the left photograph; in working-image pixels; null: no mask.
    virtual BinaryImage* getBinaryMask() = 0;
    // Column of the mask's first pixel inside the overlap.
    virtual int maskOffset() const = 0;
    // The overlap's origin in the left photograph's full-size coordinates.
    virtual _tpointd originInLeft() const = 0;
    virtual PanoImage* left() const = 0;
    // Size of the overlap in working-image pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

} // namespace orx::OxRenderer
