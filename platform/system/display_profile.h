#pragma once
// The display's ICC profile on Linux: the X11 root window's "_ICC_PROFILE" property of the default
// display (the ICC profiles in X specification). libX11 is loaded at run time, so the program runs
// without it; no X display, no library or no property gives an empty result.

#include <vector>

namespace orx::platform {

// The profile bytes of the main display, empty when there is none. At most 1 MB is read.
std::vector<unsigned char> displayICCProfile();

} // namespace orx::platform
