#pragma once
// Base of the multi-row blenders: the photographs, their temporary files,
// the panorama's section (degrees), output size and projection, and the render
// pipeline that hands out batches of mutually non-overlapping photographs.
//
// A blender lives for one render: create, compare memoryNeeded() with the free
// temporary space, call renderMultiRow once, delete. Runs on the GUI thread;
// fillRenderPipeline is called between two batches, never during one.

#include "core/blending/render_batch.h"
#include "core/image/geometry.h"
#include "core/image/samplers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orx {
class BaseImage;
class ColorManagement;
class LayerImages;
class PanoImage;
} // namespace orx

namespace orx::OxRenderer {

struct _disk_pyramid_level;

class Blender {
public:
    // images is borrowed for the blender's life; tmpFiles (parallel to it)
    // may be null. The int and the folder are for the derived blenders.
    Blender(std::vector<PanoImage*>& images, std::vector<_TmpImgFile>* tmpFiles, _map_section section,
            int projectionType, int width, int height, bool flag, int unused, std::string tempFolder);
    virtual ~Blender();
    Blender(const Blender&) = delete;
    Blender& operator=(const Blender&) = delete;

    // Renders and blends every photograph into result; true when a result was
    // produced. The base produces none.
    virtual bool renderMultiRow(bool nonOverlapping, _disk_pyramid_level* result, tInterpolationMode mode,
                                LayerImages* layers, int fillMode, unsigned background, ColorManagement* colour,
                                bool (*loader)(_TmpImgFile, BaseImage*), void (*progress)(int, int),
                                int (*cancel)());
    // Temporary disk space of the blend in bytes.
    virtual long long memoryNeeded();
    // Refills batch with the next photographs: with nonOverlapping, the
    // unrendered ones in list order that overlap none already taken (within
    // 16 output pixels), at most maxCount (0: one, negative: no limit); else,
    // or when that took none, the first unrendered one alone. Needs the
    // rendered flags; an empty batch when every photograph was handed out.
    virtual void fillRenderPipeline(std::vector<_ImgNFile>* batch, bool nonOverlapping, int maxCount);

    // Overlap tolerance of the pipeline: the angle of 16 output pixels, degrees.
    double overlapTolerance() const;
    int remaining() const { return notRendered; }

protected:
    // Allocates the rendered flags (one per photograph, cleared) and sets
    // the count to the number of photographs.
    void resetRenderedFlags();

    std::vector<PanoImage*>* images;
    std::vector<_TmpImgFile>* tmpFiles;
    _map_section section;
    int width;
    int height;
    int projectionType;
    bool is360 = false;
    bool flag;
    int notRendered = 0;
    bool* rendered = nullptr; // one per photograph; allocated by resetRenderedFlags, freed by ~Blender
};

// Line procedures of render targets over disk-streamed images: a write fetch
// of line y and its release.
unsigned char* getDSLine(void* image, int y);
void unlockDSLine(void* image, int y);

} // namespace orx::OxRenderer
