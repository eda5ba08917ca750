#pragma once
// Side of a thumbnail cell of the image-link graph in pixels: the document
// sizes its grid by it and the thumbnail renderer draws to it.

namespace orx {

inline constexpr int kThumbnailEdge = 196;

} // namespace orx
