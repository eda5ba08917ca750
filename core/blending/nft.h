#pragma once
// Nearest-feature transform of the blenders' seam placement, and the grassfire
// feathering weight of in-memory source images.
//
// Transparency convention: channel 3 of a four-channel pixel; 0 opaque. A pixel
// counts as transparent at 255 (8 bits per channel) or at 65280 and above
// (16 bits per channel).
//
// Single-threaded; nothing is locked.

#include "core/blending/disk_stream_image.h"
#include "core/image/geometry.h"
#include "core/image/image_buffer.h"

namespace orx::OxRenderer {

// Candidate features of one scan pass of the row transform: a doubly linked
// list in a preallocated node array (one node per pixel of the pass; nodes of
// removed features are not reused within the pass).
struct NFTFeatureList {
    struct Node {
        float value;   // column distance of the feature
        int position;  // its x; outside [0, width) when wrapping
        Node* older;
        Node* newer;
    };
    Node* nodes = nullptr; // talloc'd
    Node* oldest = nullptr;
    Node* newest = nullptr;
    int count = 0;
    int capacity = 0;
};

// Seam labels at the blenders' mask level. Label bytes: 64 = the mosaic (what
// is blended so far) has data, 128 = the new image has data, 192 = both. The
// seam mask written back into the label image: 255 = the mosaic keeps the
// pixel, 0 = the new image takes it (or nobody has data). Distances are
// Euclidean, computed by a column pass and a row pass (lower envelope of the
// column distances kept in a candidate list).

class NFT {
public:
    // Mask-level size, seam-optimisation switch and keep-alive callback (may be
    // null; only ever called as progress(-1, -1)).
    NFT(int width, int height, bool optimize, void (*progress)(int, int));
    ~NFT() = default;

    // Rewrites the transparency channel of a four-channel image (pixel size 4
    // or 8 bytes) in place with a feathering weight: near-transparent (254
    // resp. 65279) next to a transparent pixel or the image border, falling to
    // 0 (opaque) at the deepest interior. Transparent pixels and the colour
    // channels stay as they are. The distance is the city-block distance to the
    // nearest transparent pixel, the border counting as transparent pixels just
    // outside the image (forward/backward grassfire, then row and column
    // relaxation). Images without storage or of another pixel size are left
    // alone. Throws std::bad_alloc when the temporary distance image cannot be
    // allocated; the image is then unchanged.
    static void grassfireCreateDistanceAlphaChannel(tbaseImageData* image);

    // The three images are one byte per pixel and of mosaicAlpha's size; a
    // pixel has data when its byte is not 255. Writes every label and returns
    // in rect the overlap's bounding box padded by one pixel (right, bottom
    // exclusive; one more where room is left). Without overlap the rectangle
    // is inverted in every dimension larger than 3.
    void createImageMasks(DiskStreamImage* mosaicAlpha, DiskStreamImage* imageAlpha, DiskStreamImage* labels,
                          _trect* rect);

    // Turns the labels inside rect (clipped to the image) into the seam mask:
    // 255 where the mosaic lies strictly deeper inside its data than the new
    // image. An inverted rect clears the whole label image. wrap measures
    // across the left and right edges, only for a rect spanning the full width.
    // The levels, levelCount, tag and pairwise belong to the seam optimiser;
    // with optimize set the decision is confined to the overlap plus one pixel
    // and the seam is then moved onto a path of low image difference
    // (MaskOptimize), which redraws the whole label image (0 outside the
    // optimised contours, also outside rect); mosaic-only pixels inside rect
    // are given back to the mosaic afterwards. Without levels that fit the
    // mask (MaskOptimize::levelsFit) the seam is not moved.
    void nearestFeatureTransform(DiskStreamImage* labels, _trect* rect, bool wrap, _disk_pyramid_level* mosaicLevel,
                                 _disk_pyramid_level* imageLevel, _disk_pyramid_level* mosaicCoarse,
                                 _disk_pyramid_level* imageCoarse, int levelCount, int tag, bool pairwise);

    // Column pass: distances (one float per pixel) get the vertical distance in
    // rows to the nearest pixel of its column inside rect whose label lacks
    // featureBit, 2,560,000 when the column has none.
    void nftPreprocessing(DiskStreamImage* labels, int featureBit, DiskStreamImage* distances, const _trect* rect);
    // Row pass: out[x] for x in [left, right) = squared Euclidean distance to
    // the nearest feature inside rect. list->nodes holds list->capacity
    // nodes: width, or 2 x width when wrapping.
    void getDistancesForLine(int y, DiskStreamImage* distances, NFTFeatureList* list, float* out, const _trect* rect);

    // Exact-Euclidean form of the feathering weight (no caller in the
    // system): transparency 254 - trunc(dist / (0.5 min(w, h)) * 254), 0 below
    // zero, 65279 in place of 254 for 16-bit channels; dist is the Euclidean
    // distance to the nearest transparent pixel or the outside of the image.
    // Transparent pixels keep their value.
    static void createDistanceAlphaChannel(tbaseImageData* image);
    // Column pass of that form: distances (pixel type 24, image's size) get
    // the vertical run length to the nearest transparent pixel of the column,
    // the border counting as transparent.
    static void columnPreprocessing(tbaseImageData* image, tbaseImageData* distances);
    // Row pass of that form: out[x] = squared distance; each pass is seeded
    // with a zero-distance feature just outside the row.
    static void getDistancesForLine(int y, tbaseImageData* distances, NFTFeatureList* list, float* out);
    // True when a label of columns x - 1 .. x + 1 (inside [0, width)) of the
    // three rows is 192 (both have data).
    static bool valid_around(unsigned char* previous, unsigned char* current, unsigned char* next, int x, int,
                             int width);

    // Debug picture of a label image: grey RGB BMP (B = G = R = label), the
    // file name formatted from nameFormat with width and height. Only formats
    // whose conversions are at most two %d (and %%) are accepted; false for
    // any other format, a name longer than 1,023 bytes or a failed write.
    static bool debugOutLabels(const char* nameFormat, DiskStreamImage* labels);

    static constexpr float kNoFeature = 2560000.0f; // 1600 squared

    int width;
    int height;
    bool optimize;
    bool wrap = false; // horizontal wrap-around of the current call
    void (*progress)(int, int);
};

} // namespace orx::OxRenderer
