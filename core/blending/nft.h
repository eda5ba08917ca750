#pragma once
// Nearest-feature transform of the blenders' seam placement, and the grassfire
// feathering weight of in-memory source images.
//
// Transparency convention: channel 3 of a four-channel pixel; 0 opaque. A pixel
// counts as transparent at 255 (8 bits per channel) or at 65280 and above
// (16 bits per channel).
//
// Single-threaded; nothing is locked.

#include "core/image/image_buffer.h"

namespace orx::OxRenderer {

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

    int width;
    int height;
    bool optimize;
    bool wrap = false; // horizontal wrap-around of the current call
    void (*progress)(int, int);
};

} // namespace orx::OxRenderer
