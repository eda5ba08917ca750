#pragma once
// Image projection driver: projects aligned photographs into a render target
// through the tiled projection engine (exact mode, 65 x 65 tiles), sampling
// each source pixel with the chosen interpolation and correcting exposure,
// vignetting and camera response per pixel.
//
// Two forms: the list form samples the photographs' own pixels; the batch form
// pages each photograph into the disk-streamed store the first time a worker
// needs it (reloading it from its temporary file when its pixels are not in
// memory) and releases the copy after the first stripe that did not sample it.
//
// Sections are in degrees (yaw min, yaw max, pitch min, pitch max); for the
// document plane (type 512) they are plane coordinates. Target pixel
// (x + xOffset, y + yOffset) receives the engine's pixel (x, y).
//
// Threads: the static functions run on the calling thread and spread the
// pixel work over the worker pool; the disk store must be in multi-threaded
// mode around a render into disk-streamed targets or from copies (the batch
// form switches it itself on multi-core machines). Page-ins of different
// photographs run side by side (PageInLock), the last-line bookkeeping is
// serialised by the pool's critical section 1.

#include "core/blending/render_batch.h"
#include "core/blending/render_target.h"
#include "core/image/geometry.h"
#include "core/image/samplers.h"
#include "core/projection/mapping_transform.h"
#include "core/registration/solver/progress_info.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace orx {

class BaseImage;
class ColorManagement;
class PanoImage;

namespace OxRenderer {
class DiskStreamImage;
}
namespace OxRegistration {
class MRExposureCorrection;
}

using tPhotoLoader = bool (*)(_TmpImgFile, BaseImage*);

// One photograph of a render with its paged-in copy.
struct cacheImage {
    PanoImage* image = nullptr;
    OxRenderer::DiskStreamImage* copy = nullptr; // owned by the render
    _TmpImgFile file;
    // Highest engine line in which the photograph was sampled; -100 after
    // creation and after every page-in.
    int lastLine = -100;
    // The photograph could not be reloaded: it counts as fully transparent
    // for the rest of the render.
    bool unavailable = false;
    // What the line callbacks read of the photograph, taken by
    // takeLineFields before the workers start: a page-in rewrites the
    // photograph's own fields while other workers' lines of it run.
    int bytesPerPixel = 4;
    int width = 0, height = 0;
    const OxRegistration::MRExposureCorrection* exposure = nullptr;
    void takeLineFields();
    // A page-in in progress shows its copy here, so that workers waiting for
    // the photograph copy parts of its rows meanwhile. copyClaim: the page-in's
    // number (high half) and its next part (low half); copyDone: rows written
    // or given up; copyFailed: a part could not be written.
    OxRenderer::DiskStreamImage* filling = nullptr;
    unsigned long long copyClaim = 0;
    int copyDone = 0;
    bool copyFailed = false;
};

// Context of the line callback.
struct tmapLineInfoDB {
    std::vector<cacheImage*> images; // by engine image index
    RenderTarget* target = nullptr;
    int mode = IM_NEAREST;
    tPhotoLoader loader = nullptr;
    ColorManagement* colorManagement = nullptr;
    int xOffset = 0;
    int yOffset = 0;
    bool pageIn = false;
    bool mix = false;
    bool blend = false; // batch form: also the feathering switch of the page-in
    bool overwrite = false;
    // A released copy had its error state set.
    bool copyError = false;
};

class Renderer {
public:
    Renderer() = delete;

    // The panorama as forward destination (world -> panorama pixels) and as
    // inverse destination (panorama pixels -> world). The section is not
    // changed; for type 4 the pitch maximum of the description is moved so
    // that both axes have the same angle per pixel.
    static OxRenderer::mappingTransform getMapping(int width, int height, const _map_section* section, int type);
    static OxRenderer::mappingTransform getInverseMapping(int width, int height, const _map_section* section,
                                                          int type);

    // List form (pixels in memory). outCovered receives the part of the
    // target any photograph may cover, or (-1, -1, -1, -1). outCovered,
    // progress and range may be null. A size below 1 or a mode outside 0..3
    // renders nothing. A failed allocation on any thread throws
    // std::bad_alloc here, after the workers have stopped.
    static void projectImages(std::vector<PanoImage*>& images, RenderTarget& target, int width, int height,
                              _trect* outCovered, const _map_section* section, int type, tInterpolationMode mode,
                              void (*progress)(int done, int total), _tprogress_info* range, ColorManagement* cm,
                              bool blend, bool mix, int xOffset, int yOffset);
    // Batch form: photographs paged in on demand, feather selects the
    // feathering weight as transparency of the copies. Every copy is deleted
    // before it returns; when one of them met a swap-file error (its pixels
    // may be wrong), *copyError is set (when given) so that the caller can
    // drop the result.
    static void projectImages(std::vector<_ImgNFile>& batch, RenderTarget& target, int width, int height,
                              _trect* outCovered, const _map_section* section, int type, tInterpolationMode mode,
                              void (*progress)(int done, int total), _tprogress_info* range, ColorManagement* cm,
                              bool feather, tPhotoLoader loader, bool* copyError = nullptr);

    // Angular extent of the photograph in degrees; true when it crosses
    // yaw 0 within the section's pitch range or contains a pole (the yaw
    // range then means nothing).
    static bool imgBoundingBox(BaseImage* image, double* yawMin, double* yawMax, double* pitchMin,
                               double* pitchMax, const _map_section* section);
    // Clamps the section (degrees, in place) to the union of the extents.
    static void getValidSection(std::vector<BaseImage*>* images, _map_section* section);

    // A disk-streamed copy of the photograph (new, caller owns it). Pixels not
    // in memory are reloaded from file and freed again afterwards; when the
    // reload fails the copy stays fully transparent and *reloadFailed (when
    // given) is set. Changes the photograph's own transparency channel
    // (feathering weight, or its mask).
    // With `share` (the photograph's render entry, its page-in lock held),
    // workers waiting at that lock copy rows too.
    static OxRenderer::DiskStreamImage* diskStreamFromPanoImage(PanoImage* image, _TmpImgFile* file, bool feather,
                                                                tPhotoLoader loader, ColorManagement* cm,
                                                                bool* reloadFailed = nullptr,
                                                                cacheImage* share = nullptr);
};

// Held by a worker that finds a photograph's copy missing, around its check
// and page-in: two workers wanting the same photograph meet at its lock,
// different photographs page in side by side, at most kParallelPageIns at
// once (each holds its reloaded pixels until they are copied). With a
// loader of the caller's, whose thread safety is not known, every page-in
// runs alone under the pool's critical section 2.
class PageInLock {
public:
    static constexpr int kParallelPageIns = 3;
    PageInLock(const cacheImage* entry, bool serial);
    // The same; while another worker holds the lock, copies rows of its
    // page-in of `help` when it has one under way.
    PageInLock(const cacheImage* entry, bool serial, cacheImage* help);
    ~PageInLock();
    PageInLock(const PageInLock&) = delete;
    PageInLock& operator=(const PageInLock&) = delete;
    // Before the page-in itself: waits for one of the parallel slots.
    void takeSlot();

private:
    void* stripe_ = nullptr; // the photograph's mutex, or null when serial
    bool slot_ = false;
};

// Bytes of decoded photographs that page-ins side by side may hold at once.
// take waits while others hold too much for its share to fit, except when
// none holds any: a photograph larger than the whole budget still pages in,
// alone. Take after the photograph's PageInLock (holders wait for nothing).
class PageInBudget {
public:
    explicit PageInBudget(size_t bytes) : budget_(bytes) {}
    PageInBudget(const PageInBudget&) = delete;
    PageInBudget& operator=(const PageInBudget&) = delete;
    void take(size_t bytes);
    void give(size_t bytes);
    size_t bytes() const { return budget_; }
    // A quarter of the disk store's memory budget: the decoded photographs
    // come on top of the store's blocks their copies fill.
    static size_t fromStore();
    // Replaces fromStore's share, so that tests can make it smaller than a
    // photograph; 0 restores it.
    static void overrideStoreShare(size_t bytes);
    // What paging the photograph in holds besides its copy: its decoded
    // pixels, unless they are in memory anyway.
    static size_t decodedBytes(const cacheImage& entry);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    const size_t budget_;
    size_t inUse_ = 0;
};

// Engine callbacks of the driver; every entry's takeLineFields has run.
void mapLineDB(int image, int y, int x0, int x1, _t2DR* line, void* context);
void stripeFinishedDB(int y, void* context);
// The page-in; the caller holds the photograph's PageInLock with its slot.
OxRenderer::DiskStreamImage* swapInDSImage(tmapLineInfoDB* context, int image);

} // namespace orx
