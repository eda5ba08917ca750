#pragma once
// Views of a textured sphere (value noise on the direction, seamless over the
// whole sphere) from cameras of known orientation, for the multi-row tests.

#include "core/sourceimage/pano_image.h"

namespace orx::test {

// A w x h view of the sphere from orientation o (degrees); brightness scales
// the exposure. The returned image keeps no orientation.
PanoImage* sphereView(const _ImageOrientation& o, int w, int h, double brightness = 1.0);

} // namespace orx::test
