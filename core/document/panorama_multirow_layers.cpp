// Rendering a multi-row panorama into per-image layers: layer i is the i-th
// connected image's full-size twin projected alone into the rendered
// section, at the size of the result image. The result image is parked on
// disk meanwhile and rebuilt at the end.

#include "core/document/panorama_multirow.h"

#include "core/blending/disk_stream_image.h"
#include "core/blending/render_target.h"
#include "core/document/detail/host.h"
#include "core/document/render_to_files.h"
#include "core/image/thread_pool.h"
#include "core/projection/images/renderer.h"
#include "core/sourceimage/pano_image.h"
#include "core/document/detail/disk_level.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orx {

namespace {

using OxRenderer::_disk_pyramid_level;
using OxRenderer::DiskStreamImage;
using OxRenderer::DiskStreamImgManager;

// One export at a time (GUI thread).
struct MultiRowLayerRun {
    // Set as the last step of a successful InitRenderToFiles and cleared at the end of
    // ExitRenderToFiles. While it is set a second start is refused; without it RenderToFile does
    // nothing.
    bool open = false;
    std::vector<PanoImage*> images; // full-size twins of the connected images, borrowed
    // Parallel to images: the same index gives the file from which that image's pixels are
    // reloaded.
    std::vector<_TmpImgFile> files;
    _map_section section{}; // for the renderers: pitch counted downwards
    int projection = 4;
    int width = 0, height = 0;
    // Target that RenderToFile fills anew for each image; render2f points at it for the whole run.
    _disk_pyramid_level layer;
    // Colour and alpha of the result image while its own memory is released.
    _disk_pyramid_level parked;
};

// A single static instance shared by all panorama objects, so an open run in one blocks a start in
// another.
MultiRowLayerRun& layerRun()
{
    static MultiRowLayerRun run;
    return run;
}

using detail::deleteLevel;

// Adapters that give RenderTarget row access to the disk images. The pointer must be a
// DiskStreamImage, and each line fetched has to be unlocked again.
unsigned char* getLDSLine(void* image, int y)
{
    return static_cast<DiskStreamImage*>(image)->getLine(y, false);
}

void unlockLDSLine(void* image, int y)
{
    static_cast<DiskStreamImage*>(image)->unlockLine(y);
}

} // namespace

// Prepares a run: fixes the section and size, collects the full-size images, parks the result on
// disk and creates the layer. It refuses when a run is open, when the result has no pixels, when
// status_ is below 12 or when nothing is connected. A successful call must be paired with
// ExitRenderToFiles, which rebuilds the result.
bool PanoramaMultiRow::InitRenderToFiles(_SimpleImage* out, int* widthOut, int* heightOut, bool sixteenBit,
                                         bool invert)
{
    MultiRowLayerRun& run = layerRun();
    if (run.open || !result_ || !result_->hasStorage() || status_ < 12 || connected_.empty())
        return false;
    const int W = result_->width, H = result_->height;
    if (widthOut)
        *widthOut = W;
    if (heightOut)
        *heightOut = H;
    // Tilt runs opposite to pitch, so the sign change also swaps the bounds: a pitch of -20 to 35
    // becomes a tilt of -35 to 20. The section for the renderers is turned round the same way
    // below.
    minTilt_ = -cropSection_.pitchMax;
    maxTilt_ = -cropSection_.pitchMin;

    // The layers must line up with the result: the section it was rendered
    // from, clamped as the render clamps it.
    const bool spherical = config_.multiRowProjection == 0;
    _map_section s = lastRendered_;
    if (!spherical) {
        s.pitchMin = std::clamp(s.pitchMin, -70.0, 65.0);
        s.pitchMax = std::clamp(s.pitchMax, -65.0, 70.0);
    }
    run.section = {s.yawMin, s.yawMax, -s.pitchMax, -s.pitchMin};
    run.projection = spherical ? kTransformSpherical : kTransformCylindrical;
    run.width = W;
    run.height = H;

    copyPosesToFullsize(true);
    run.images.clear();
    run.files.clear();
    for (PanoImage* wimg : connected_) {
        const int i = getImageIndex(wimg);
        // The cast makes a negative index very large, so this one test also drops images that were
        // not found. A dropped image leaves no gap: RenderToFile's index counts the entries
        // collected here.
        if (size_t(i) >= fullsize_.size())
            continue;
        run.images.push_back(fullsize_[size_t(i)]);
        run.files.push_back(size_t(i) < fullsizeFiles_.size() ? fullsizeFiles_[size_t(i)] : _TmpImgFile{});
    }

    const bool wide = result_->bytesPerPixel == 8;
    try {
        // One output row of four channels, with one or two bytes each. ExitRenderToFiles frees it,
        // or the handler below if the setup fails.
        Render2FileProcs::layerline = new unsigned char[size_t(W) * (sixteenBit ? 8 : 4)];
        run.parked.alpha = new DiskStreamImage(W, H, PT_MASK8, 0, 1);
        run.parked.colour = new DiskStreamImage(W, H, wide ? PT_BGR16 : PT_BGR8, 0, 1);
        run.parked.width = W;
        run.parked.height = H;
        for (int y = 0; y < H; ++y) {
            unsigned char* a = run.parked.alpha->getLine(y, false);
            unsigned char* c = run.parked.colour->getLine(y, false);
            const unsigned char* src = result_->rows[y];
            for (int x = 0; x < W; ++x) {
                if (wide) {
                    const auto* p = reinterpret_cast<const uint16_t*>(src) + 4 * x;
                    auto* q = reinterpret_cast<uint16_t*>(c) + 3 * x;
                    // Colour is parked with 15 bits, so 65535 becomes 32767 and the lowest bit is
                    // lost. Alpha keeps its upper eight bits.
                    for (int k = 0; k < 3; ++k)
                        q[k] = uint16_t(p[k] >> 1);
                    a[x] = uint8_t(p[3] >> 8);
                } else {
                    std::memcpy(c + 3 * x, src + 4 * x, 3);
                    a[x] = src[4 * x + 3];
                }
            }
            run.parked.alpha->unlockLine(y);
            run.parked.colour->unlockLine(y);
        }
        run.layer.colour = new DiskStreamImage(W, H, PT_BGR16B, 0x7FFF, 2);
        run.layer.alpha = new DiskStreamImage(W, H, PT_MASK8, 255, 1);
        run.layer.width = W;
        run.layer.height = H;
    } catch (const std::exception&) {
        // Nothing parked yet is lost: the result image still holds its pixels.
        delete[] Render2FileProcs::layerline;
        Render2FileProcs::layerline = nullptr;
        deleteLevel(&run.parked);
        deleteLevel(&run.layer);
        releaseFullsizeRenderState();
        run.images.clear();
        run.files.clear();
        return false;
    }
    // The pixels may go only now that every row is parked and the layer exists; up to here a
    // failure could still return with the result intact.
    result_->freeMemory();
    DiskStreamImgManager::updateAllowedMemoryBlocks(0);

    // The description points at the layer inside the static run, so it stays valid between calls
    // until ExitRenderToFiles resets it.
    render2f = _SimpleImage{W, H, sixteenBit ? 8 : 4, &run.layer, Render2FileProcs::layerGetLine,
                            Render2FileProcs::layerUnlockLine};
    Render2FileProcs::layerwidth = W;
    Render2FileProcs::layeryoffset = 0;
    Render2FileProcs::layer16bit = sixteenBit;
    Render2FileProcs::layerinv = invert;
    run.open = true;
    if (out) {
        *out = render2f;
        // A caller that takes the description here can read the layer before any RenderToFile
        // call, so colour and alpha start with all bytes at 255.
        for (DiskStreamImage* im : {run.layer.colour, run.layer.alpha})
            for (int y = 0; y < H; ++y) {
                std::memset(im->getLine(y, false), 255, size_t(W) * size_t(im->bytesPerPixel));
                im->unlockLine(y);
            }
    }
    return true;
}

// Projects one image alone into the shared layer, overwriting the previous one; the caller has to
// use a layer before asking for the next. False means that no run is open, the index is out of
// range, or loading, projecting or disk storage failed.
bool PanoramaMultiRow::RenderToFile(int index, _SimpleImage* out)
{
    MultiRowLayerRun& run = layerRun();
    if (!run.open)
        return false;
    // Old contents are invalidated before any check, so a failed call does not pass off the
    // previous image as this one.
    run.layer.colour->setInvalid();
    run.layer.alpha->setInvalid();
    if (out)
        *out = render2f;
    if (index < 0 || size_t(index) >= run.images.size())
        return false;
    PanoImage* image = run.images[size_t(index)];
    if (!image->hasStorage() && !image->Reload(run.files[size_t(index)], nullptr, cm_)) {
        // A photograph that cannot be read back gives an empty layer, not
        // whatever its storage held.
        if (image->hasStorage())
            image->freeMemory();
        return false;
    }
    // Masks the loaded pixels themselves. They are released after the projection, so a later call
    // for the same image reloads them unmasked.
    if (image->maskEnabled())
        image->applyMask(image->getMask());
    bool ok = true;
    try {
        RenderTarget target(1, run.layer.colour, run.layer.alpha, getLDSLine, unlockLDSLine, false);
        std::vector<PanoImage*> one{image};
        _trect covered{-1, -1, -1, -1};
        // The multithreading switch belongs to all disk images, so its former value is put back on
        // both the normal and the exception path.
        const bool wasMT = DiskStreamImgManager::allowMT.load();
        if (FuncThread::isMulticore())
            DiskStreamImgManager::allowMultithreaded(true);
        try {
            Renderer::projectImages(one, target, run.width, run.height, &covered, &run.section, run.projection,
                                    config_.bicubicCrop ? IM_BICUBIC : IM_BILINEAR, nullptr, nullptr, cm_, false,
                                    false, 0, 0);
        } catch (...) {
            DiskStreamImgManager::allowMultithreaded(wasMT);
            throw;
        }
        DiskStreamImgManager::allowMultithreaded(wasMT);
    } catch (const std::exception&) {
        ok = false;
    }
    // Releasing the photograph after each layer keeps memory use to about one full-size image at a
    // time, whether the projection succeeded or not.
    image->freeMemory();
    // Storage errors are recorded in the disk images themselves, so the absence of an exception
    // does not prove that the layer is complete.
    if (run.layer.colour->getErrorStatus() || run.layer.alpha->getErrorStatus())
        ok = false;
    return ok;
}

// Ends the run: frees the layer, rebuilds the result from the parked copy and closes the state.
// Without an open run of this kind the base class does its own clean-up.
void PanoramaMultiRow::ExitRenderToFiles()
{
    MultiRowLayerRun& run = layerRun();
    if (!run.open) {
        PanoramaBase::ExitRenderToFiles();
        return;
    }
    for (PanoImage* p : run.images) {
        p->assignMask(nullptr);
        p->setMaskEnabled(false);
    }
    delete[] Render2FileProcs::layerline;
    Render2FileProcs::layerline = nullptr;
    // The layer and the full-size state go first, so that their memory is available when the
    // result is rebuilt.
    deleteLevel(&run.layer);
    run.images.clear();
    run.files.clear();
    releaseFullsizeRenderState();
    DiskStreamImgManager::limitBlocksInMemMB(450);
    // Rebuilt in the depth it had, whatever the output setting says now.
    bool restored = false;
    try {
        // The depth is read from the result image, whose bytesPerPixel is still used after its
        // pixels were freed. A missing result leaves restored false, but the message below appears
        // only when there was an image to rebuild.
        restored = result_ && DiskLevelToPanoImage(&run.parked, result_->bytesPerPixel == 8, 0, run.parked.height,
                                                   result_, 0, true);
    } catch (const std::bad_alloc&) {
        restored = false;
    }
    if (result_ && !restored)
        detail::hostError(detail::tr("Nicht ausreichend Speicher im System verfügbar!\nVersuchen Sie das Panorama "
                                     "mit verkleinerten Ausgangsbildern neu zu erzeugen!"),
                          detail::tr("Fehler"));
    // The parked copy is the only holder of the result's pixels until the rebuild above has run,
    // so it is deleted after it.
    deleteLevel(&run.parked);
    // Clears the pointer to the layer that was just deleted, before open allows the next run.
    render2f = _SimpleImage{};
    run.open = false;
}

} // namespace orx
