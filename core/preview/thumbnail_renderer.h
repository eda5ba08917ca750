#pragma once
// Thumbnails of a document's images: the multi-row source-image grid and
// the image-selection view of single-row projects.

namespace orx {

class ThumbnailRenderer {
public:
    // Side of a thumbnail cell in pixels; the document sizes its grid by it.
    static constexpr int THUMBSIZE = 196;
};

} // namespace orx
