#pragma once
// Interpolating pixel samplers of the in-memory image buffers.

namespace orx {

// Mix-in base without data; its member templates read the derived image
// through its width, height and row table.
template <typename Image>
class tImageTransform {
};

} // namespace orx
