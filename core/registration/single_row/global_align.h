#pragma once
// The aligner interface of single-row and document projects: every image is
// placed against its left neighbour by an overlap width and a vertical
// offset (the image's srState.offsetX and offsetY, working pixels).
//
// One aligner lives for one stitch run: the document creates it, calls init
// (which only stores its arguments), then align, and deletes it.

#include <vector>

namespace orx {

class PanoImage;
struct _panoconfig;
struct _TmpImgFile;

class GlobalAlign {
public:
    virtual ~GlobalAlign() = default;
    // Aligns images in their order. False on failure or cancel (callback slot
    // 39); the caller then restores its earlier state.
    virtual bool align(std::vector<PanoImage*>* images, bool quiet) = 0;
    // panoConfig and tempFiles are not owned and must outlive align.
    virtual void init(bool refineFocal, _panoconfig* panoConfig, bool legacyWarp, bool keepOffsets,
                      std::vector<_TmpImgFile>* tempFiles) = 0;
};

} // namespace orx
