#pragma once
// Multi-band blender of a single row of photographs. Every photograph is
// re-warped from its full-size source along one output quadrilateral into
// level 0 of a pyramid (alternate photographs into the accumulated and the
// batch pyramid, so that neighbours never share one), the seam between the
// two groups is placed by the nearest-feature transform and then overridden
// by the blend masks the overlaps already hold, and the groups are merged
// and collapsed. 360-degree rows use three groups.
//
// Runs on the calling thread; map2pyramid spreads its rows over the worker
// pool. The re-warp service (RewarpService) is passed as void*.

#include "core/blending/blenders/disk_blending.h"
#include "core/blending/single_row_services.h"

#include <string>
#include <vector>

namespace orx {
struct _mapping;
}

namespace orx::OxRenderer {

class DiskBlendingSR : public DiskBlending {
public:
    // fullSize: the document's full-size photographs (parallel to images), or
    // null. wrap: 360-degree row.
    DiskBlendingSR(std::vector<PanoImage*>& images, std::vector<PanoImage*>* fullSize, int width, int height,
                   bool wrap, std::string tempFolder);
    ~DiskBlendingSR() override;

    // Maps, seams, blends every photograph into result (the caller owns its
    // images). recalc is a RewarpService*; luts16 one 65,536-entry table per
    // photograph or null; overlaps may be null. False without a result
    // (cancelled, a failed reload, a disk error); the record is then cleared.
    bool renderSingleRow(_mapping* mapping, _disk_pyramid_level* result, void* recalc, unsigned short** luts16,
                         std::vector<OverlapMask*>* overlaps, int, int, tInterpolationMode mode,
                         void (*progress)(int, int), int (*cancel)(), LayerImages* layers, int fillMode,
                         unsigned background);

    // The prepared photograph of the re-warp service into level, rows in
    // parallel; colour only where the sample has data, transparency always.
    void map2pyramid(PanoImage* photo, _disk_pyramid_level* level, _mapping* mapping, unsigned short* lut16,
                     void* recalc, void (*progress)(int, int));
    // A photograph in memory into level, on the calling thread; pixels only
    // where the sample has data.
    void map2pyramidSingle(PanoImage* photo, _disk_pyramid_level* level, _mapping* mapping, tInterpolationMode mode,
                           unsigned short* lut16);
    // An overlap's blend mask into a mask image of the output's size.
    void mapBinary2Alpha(OverlapMask* overlap, DiskStreamImage* mask, _mapping* mapping, bool invert, double scale);
    // One 1 2 1 / 2 4 2 / 1 2 1 pass over a one-byte image; 255 (no weight)
    // neither changes nor counts.
    static void maskBlur(DiskStreamImage* image);

    // Groups of a 360-degree row of n photographs, in blend order.
    static std::vector<std::vector<int>> wrapGroups(int n);
    // The photographs a render of n maps first (empty for one photograph),
    // so that a caller can have them read before the render starts.
    static std::vector<int> firstGroup(int n, bool wrap);

private:
    struct RenderRun;
    // Steps of renderSingleRow; a false bool means cancelled (no result).
    void prepareLevels(RenderRun& run);
    bool blendRow(RenderRun& run);
    bool blendRing(RenderRun& run);
    void mapGroup(RenderRun& run, const std::vector<int>& photos, _disk_pyramid_level* level, uint16_t fill,
                  void (*fillProgress)(int, int), int progressBase, int progressSpan);
    bool decompose(RenderRun& run, tPyramid* pyramid);
    bool placeSeam(RenderRun& run, int progressAfterMasks, int progressAfterSeam);
    void overlapMask(RenderRun& run, int k, bool invert);
    void ringOverlapMasks(RenderRun& run, int p);
    bool mergeBatch(RenderRun& run, int progressAfterMasks, int progressAfterBlur, int progressAfterMerge);
    bool collapse(RenderRun& run);
    bool finishRender(RenderRun& run, bool blended);

    bool mapPhotograph(int i, _disk_pyramid_level* level, RewarpService* service, unsigned short** luts16,
                       tInterpolationMode mode, void (*progress)(int, int));
    bool mapSingle(_disk_pyramid_level* level, RewarpService* service, unsigned short** luts16,
                   tInterpolationMode mode);
    void relieveMemory();
    void blurMasks();
    PanoImage* photograph(int i) const;

    std::vector<PanoImage*>* fullSize;
    _mapping* mapping_ = nullptr;
};

// Loop bodies of map2pyramid.
void mapline(int y, void* context);
void mapproc(int done, int total);

} // namespace orx::OxRenderer
