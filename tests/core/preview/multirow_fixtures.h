#pragma once
// A multi-row document placed by hand: a ring of generated images around the
// horizon plus one at each pole, all connected, aligned (status 5), and
// scroll bars whose positions and ranges the test owns.

#include "core/document/panorama_multirow.h"
#include "io/color_management.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "tests/core/preview/preview_fixtures.h"
#include "tests/support/scroll_bars.h"

#include <cstdint>
#include <vector>

namespace orx::test {

// The document of a test; colours 0x10*(i+1) in red, distinct per image.
struct MultiDoc : PanoramaMultiRow {
    static constexpr int kRing = 6;
    MultiDoc() : PanoramaMultiRow(L"M", 7)
    {
        for (int i = 0; i < kRing; ++i)
            place(400, 300, colourOf(i), 60.0 * i, 0.0, 70.0);
        place(300, 300, colourOf(kRing), 0.0, 80.0, 70.0);      // zenith
        place(300, 300, colourOf(kRing + 1), 0.0, -80.0, 70.0); // nadir
        setStatus(5);
        cropSection() = {0, 360, -90, 90};
    }
    static uint32_t colourOf(int i) { return uint32_t(0x10 * (i + 1)) << 16 | 0x4080; }
    PanoImage* place(int w, int h, uint32_t colour, double yaw, double pitch, double hfov)
    {
        PanoImage* img = flat8(w, h, colour);
        img->orientation = {yaw, pitch, 0.0, hfov};
        getImages()->push_back(img);
        getConnectedImages()->push_back(img);
        return img;
    }
    void setMode(int mode) { editMode_ = mode; }
};

} // namespace orx::test
