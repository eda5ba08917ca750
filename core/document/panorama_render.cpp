// Rendering a single-row or document panorama from the full-size sources:
// into the result image, straight into a format writer, or layer by layer
// for the layered exports. The single-row disk blender does the pixel work
// and pulls full-size pixels through the re-warp (PanoramaRecalc).
#include "core/document/panorama_base.h"

#include "app/shell/host/config.h"
#include "core/blending/blenders/disk_blending_sr.h"
#include "core/blending/disk_stream_image.h"
#include "core/blending/render_target.h"
#include "core/image/thread_pool.h"
#include "core/document/detail/host.h"
#include "core/document/disk_render_state.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_recalc.h"
#include "core/document/render_to_files.h"
#include "core/sourceimage/pano_image.h"
#include "core/registration/single_row/overlap.h"
#include "core/registration/single_row/overlap_mask_adapter.h"
#include "io/color_management.h"
#include "io/format_record.h"
#include "core/document/detail/disk_level.h"

#include <QString>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace orx {

using OxRenderer::_disk_pyramid_level;
using OxRenderer::DiskBlendingSR;
using OxRenderer::DiskStreamImage;
using OxRenderer::DiskStreamImgManager;

// Filled by InitRenderToFiles, handed to the layer writer by RenderToFiles and emptied by
// ExitRenderToFiles. Its data pointer leads to the layer held in filesRun(), so it is only usable
// between those two calls.
_SimpleImage render2f{};
// One output row, allocated in InitRenderToFiles at 4 or 8 bytes per pixel and freed in
// ExitRenderToFiles. layerGetLine fills it again on each call.
unsigned char* Render2FileProcs::layerline = nullptr;
int Render2FileProcs::layerwidth = 0;
// Added to the row number a writer asks for, so that its row 0 is the first row below the render
// border.
int Render2FileProcs::layeryoffset = 0;
bool Render2FileProcs::layer16bit = false;
bool Render2FileProcs::layerinv = false;

namespace {

// Results passed from RenderSingleRow up to Render and Render2Disk, which keep them in
// lastRenderCode_. Cancelled is the only one besides Ok that brings up no message box.
constexpr int kRenderOk = 0, kRenderNoMemory = 1, kRenderNoDisk = 2, kRenderCancelled = 3, kRenderUnreadable = 4;

// The photograph that stopped the last render with kRenderUnreadable (one
// render at a time).
std::string& unreadablePhoto()
{
    // Set in RenderSingleRow and read later by showRenderFailure, hence a copy of the file name
    // with static lifetime.
    static std::string path;
    return path;
}

void progressToHost(int done, int total) { detail::hostSetProgress(done, total); }

int cancelToHost() { return detail::hostCancelProc(); }

using detail::deleteLevel;

// One 65,536-entry table per working image, or none for 8-bit images.
struct Luts16 {
    std::vector<std::vector<unsigned short>> tables;
    // Each entry points into the matching vector of tables, so tables must not be resized or
    // copied on its own once build has run.
    std::vector<unsigned short*> pointers;

    void build(const PanoramaBase& doc, const std::vector<PanoImage*>& images)
    {
        // Each table takes 65,536 x 2 bytes = 128 KB, and all of them are allocated before the
        // first pointer is taken.
        tables.assign(images.size(), std::vector<unsigned short>(65536));
        pointers.clear();
        for (size_t i = 0; i < images.size(); ++i) {
            doc.FillImgLUT_16(int(i), tables[i].data());
            pointers.push_back(tables[i].data());
        }
    }
    // Null tells the callers that no tables were built, which is the case for images other than 8
    // bytes per pixel.
    unsigned short** get() { return pointers.empty() ? nullptr : pointers.data(); }
};

// State of a render-to-files run.
struct FilesRun {
    // True from a successful InitRenderToFiles until ExitRenderToFiles. It refuses a second run
    // while one is active and makes RenderToFile fail outside a run.
    bool open = false;
    std::unique_ptr<DiskBlendingSR> blender;
    std::unique_ptr<PanoramaRecalc> recalc;
    Luts16 luts;
    // The one layer all photographs are drawn into in turn; RenderToFile clears it before each.
    _disk_pyramid_level layer;
};

FilesRun& filesRun()
{
    static FilesRun run;
    return run;
}

// The copy is shallow: the record still refers to the shared layer and must not outlive the run.
void fillLayerRecord(_SimpleImage* out)
{
    if (out)
        *out = render2f;
}

// Every byte of both layer streams 255: no colour, no data.
void clearLayer(_disk_pyramid_level* level)
{
    for (int y = 0; y < level->height; ++y) {
        // A row that cannot be had is skipped and not unlocked either. The rows are fetched with
        // false because they are written; layerGetLine, which only reads, passes true.
        if (unsigned char* c = level->colour->getLine(y, false)) {
            std::memset(c, 255, size_t(level->colour->width) * size_t(level->colour->bytesPerPixel));
            level->colour->unlockLine(y);
        }
        if (unsigned char* a = level->alpha->getLine(y, false)) {
            std::memset(a, 255, size_t(level->alpha->width));
            level->alpha->unlockLine(y);
        }
    }
}


// The box of a render that found too little memory or temporary disk space.
void showRenderFailure(int r)
{
    if (r == kRenderUnreadable) {
        const QString text = QString::fromStdWString(detail::tr("Datei %1 kann nicht gelesen werden!"))
                                 .arg(QString::fromUtf8(unreadablePhoto().c_str()));
        detail::hostMessageBoxError(text.toStdWString(), detail::tr("Fehler"));
        return;
    }
    // Every code other than unreadable and no-memory ends in the disk space text, so a new code
    // needs its own branch above.
    detail::hostMessageBoxError(
        detail::tr(r == kRenderNoMemory
                       ? "Nicht ausreichend Speicher im System verfügbar!\nVersuchen Sie das Panorama mit "
                         "verkleinerten Ausgangsbildern neu zu erzeugen!"
                       : "Nicht ausreichend temporärer Speicher auf der Festplatte verfügbar!\nBitte ändern "
                         "Sie das Laufwerk zum Speichern temporärer Dateien."),
        detail::tr("Fehler"));
}

} // namespace

// The start both renders share: the crop's output mapping, then the blend
// into level (toResult: for the result image, else for a writer).
long long PanoramaBase::memoryRenderPixelLimit_ = PanoramaBase::kMemoryRenderPixels;

// Zero or a negative number brings back the built-in limit.
void PanoramaBase::setMemoryRenderPixelLimit(long long pixels)
{
    memoryRenderPixelLimit_ = pixels > 0 ? pixels : kMemoryRenderPixels;
}

int PanoramaBase::renderCropLevel(_disk_pyramid_level* level, bool toResult)
{
    // This mapping serves only the size test below; RenderDiskImage works out its own. The test
    // multiplies as double because a crop of 60000 x 60000 pixels, 3.6 billion, would overflow an
    // int.
    _mapping mapping;
    int w = 0, h = 0, border = 0;
    CalcCroppedSize(&w, &h, &border, &mapping);
    // A stored crop can name any size: one that memory cannot hold is not tried.
    if (toResult && double(w) * (double(h) + 2.0 * double(border)) > double(memoryRenderPixelLimit_))
        return kRenderNoMemory;
    // An allocation that fails anywhere in the render becomes a return code here, so callers have
    // a single error path.
    try {
        return RenderDiskImage(level, toResult);
    } catch (const std::bad_alloc&) {
        return kRenderNoMemory;
    }
}

// Returns 1 for a finished render and also for a cancelled one, which cancelled_ tells apart.
// Returns 0 when there is no crop or the render failed. The level is only an intermediate: its
// rows are converted into result_ and it is then released.
int PanoramaBase::Render()
{
    cancelled_ = false;
    lastRenderCode_ = kRenderOk;
    if (crop_.x2 == 0.0 && crop_.x3 == 0.0)
        return 0;
    // A cancel or a failure hands the document back with the crop the user
    // set; the strip restore would recompute it.
    const _cornerstruct keptCrop = crop_;
    // Kept together with the crop, because RestoreCropped may change both.
    const int keptShift = seamShift_;
    _disk_pyramid_level level;
    int r = renderCropLevel(&level, true);
    // 16-bit output needs both a 16-bit document and the matching output setting; otherwise the
    // result has 8 bits per channel.
    const bool out16 = sixteenBit_ && config_.outputDepth == 1;
    if (r == kRenderOk) {
        int roll = 0;
        if (seamShift_ != 0 && ((config_.full360 && !srcIsPano_) || panoMode_ == kPanoOneShot)) {
            // The seam shift is in preview pixels and is scaled to output pixels. With seamShift_
            // -100, renderScale 1 and previewScale_ 0.5 this gives int(200.5) = 200 columns. A
            // negative roll has whole widths added until it is in range; RenderSingleRow keeps the
            // width at 10 or more, so the loop ends.
            roll = int(-seamShift_ * config_.renderScale / (previewScale_ > 0 ? previewScale_ : 1.0) + 0.5);
            while (roll < 0 && renderMapping_.width > 0)
                roll += renderMapping_.width;
        }
        // Caps the memory held by disk image blocks before the full result image is allocated
        // beside them.
        DiskStreamImgManager::limitBlocksInMemMB(450);
        try {
            // Starting at renderBorder_ and leaving out two borders' worth of rows strips the
            // extra rows above and below. With a level 1100 rows high and a border of 50, rows 50
            // to 1049 become the result.
            result_ = DiskLevelToPanoImage(&level, out16, renderBorder_, renderMapping_.height - 2 * renderBorder_,
                                           nullptr, roll, true);
        } catch (const std::bad_alloc&) {
            result_ = nullptr;
        }
        // A null result counts as lack of memory, whichever way the conversion failed, so below
        // this point a missing result_ with no error code can only mean a cancel.
        if (!result_)
            r = kRenderNoMemory;
    }
    // Released on every path, before the strip is restored, so the level and the reloaded strip do
    // not take up space together.
    deleteLevel(&level);
    lastRenderCode_ = r;
    // RestoreCropped has to run first: it recomputes the crop, and the two assignments then put
    // the user's values back over it.
    const auto restoreStrip = [&] {
        RestoreCropped();
        crop_ = keptCrop;
        seamShift_ = keptShift;
    };
    // The strip is usable again and the progress display is gone before the message box opens.
    if (r == kRenderNoMemory || r == kRenderNoDisk || r == kRenderUnreadable) {
        renderValid_ = false;
        restoreStrip();
        SizeUpdate();
        detail::hostShowProgress(false);
        showRenderFailure(r);
        return 0;
    }
    // The cancel flag is cleared only now, after RenderSingleRow has turned it into the return
    // code. Left set, it would cancel the next render at once.
    detail::hostResetCanceled();
    if (!result_) {
        cancelled_ = r == kRenderCancelled;
        status_ = 10;
        restoreStrip();
    }
    SizeUpdate();
    if (result_) {
        // Records the crop and shift this result belongs to. The shift is stored as 0 unless the
        // panorama is a full circle stitched from photographs.
        lastResultCrop_ = crop_;
        lastResultShift_ = (seamShift_ != 0 && config_.full360 && !srcIsPano_) ? seamShift_ : 0;
        renderedCrop_ = true;
        status_ = 12;
        if (!srcIsPano_)
            CalcFOV();
    }
    return 1;
}

// The old result is deleted before anything is rendered, so a cancelled or failed run leaves the
// document with no result at all. The lastDisk values are written only after success and describe
// the last level that was really completed.
int PanoramaBase::RenderDiskImage(_disk_pyramid_level* level, bool toResult)
{
    delete result_;
    result_ = nullptr;
    renderedCrop_ = false;
    renderedBefore_ = true;
    alignChanged_ = false;
    _mapping mapping;
    int w = 0, h = 0, border = 0;
    CalcCroppedSize(&w, &h, &border, &mapping);
    // For a panorama used as source, full360 holds only if the recomputed field of view is 360
    // degrees within 0.0001. A value of 359.5 clears it; nothing here sets it again.
    if (srcIsPano_) {
        CalcFOV();
        if (config_.hfov < 359.9999 || config_.hfov > 360.0001)
            config_.full360 = false;
    }
    const int r = RenderSingleRow(level, &mapping, 0, 100, config_.full360, border, 0,
                                  config_.bicubicCrop ? IM_BICUBIC : IM_BILINEAR, toResult);
    if (r != kRenderOk)
        return r; // render-valid and the last-render copies stay as they were
    renderValid_ = true;
    lastDiskShift_ = seamShift_;
    lastDiskCrop_ = crop_;
    lastDiskScale_ = config_.renderScale;
    lastDiskDepth_ = config_.outputDepth;
    return kRenderOk;
}

// Saves and frees the strip, sets up tables, layers and seam masks, then lets the blender fill
// level while it pulls full-size pixels through recalc. On success the caller owns the level's
// images; on every error return after the blend the level has already been released.
int PanoramaBase::RenderSingleRow(_disk_pyramid_level* level, _mapping* mapping, int progressStart, int,
                                  bool wrap, int border, int, int mode, bool toResult)
{
    // Emptied first, so that callers can hand the level to deleteLevel even after an early return.
    level->colour = level->alpha = nullptr;
    level->width = level->height = 0;
    SizeUpdate();
    int previewW = panoWidth_, previewH = panoHeight_;
    // A tiny or empty crop is raised to 10 x 10 pixels, which also guarantees later divisions and
    // loops a width above zero.
    mapping->width = std::max(mapping->width, 10);
    mapping->height = std::max(mapping->height, 10);
    // Render needs the mapping and border afterwards to cut out the result, and InitRenderToFiles
    // and RenderToFile use them to draw layers that line up with it.
    renderMapping_ = *mapping;
    renderBorder_ = border;
    if (progressStart == 0)
        detail::hostSetStatus(detail::tr("Panoramabild berechnen"));
    detail::hostSetProgress(progressStart, 100);

    // A render after a render: the strip's pixels were released by the first
    // one and come back from the aligned files.
    if (!images_.empty() && !images_[0]->hasStorage()) {
        // The reload must not move the document to another stage, so status_ is carried across it.
        const int status = status_;
        reloadStrip(true);
        status_ = status;
    }
    // The first photographs of the render are read while the strip is saved.
    PanoramaRecalc recalc(this);
    recalc.prefetch(DiskBlendingSR::firstGroup(imageCount(), wrap));
    std::vector<_TmpImgFile> merged;
    // The aligned strip has to be on disk before its pixels are freed below; if saving fails,
    // whatever was written is removed and the images stay in memory.
    if (!TempSaveAll(tmpPrefix() + "_mg_", &merged, true)) {
        DelTmpFiles(&merged);
        return kRenderNoDisk;
    }
    // Frees the working images to make room for the blend. A single image keeps its pixels.
    if (images_.size() >= 2)
        for (PanoImage* p : images_)
            if (p->hasStorage())
                p->freeMemory();
    // Declared outside the try block, because the blender uses the raw pointers from luts.get()
    // during the whole render. The first image decides for all whether tables are built.
    Luts16 luts;
    if (!images_.empty() && images_[0]->bytesPerPixel == 8)
        luts.build(*this, images_);
    if (layers_ && !layers_->getImageList()->empty()) {
        _mapping copy = *mapping;
        // Output and preview size are both brought back to full scale before the layers are
        // fitted. An output 2000 wide at renderScale 0.5 and a preview 1000 wide at previewScale_
        // 0.25 both come to 4000.
        const double s = config_.renderScale > 0 ? config_.renderScale : 1.0;
        copy.width = int(copy.width / s + 0.5);
        copy.height = int(copy.height / s + 0.5);
        double pw = previewW, ph = previewH;
        if (previewScale_ > 0 && previewScale_ < 1) {
            pw = int(previewW / previewScale_ + 0.5);
            ph = int(previewH / previewScale_ + 0.5);
        }
        layers_->adjustCroppedLayerImages(&copy, pw, ph);
    }
    std::vector<OverlapMaskAdapter> adapters;
    // masks keeps pointers to the elements of adapters. Without the reserve a growing vector would
    // move them and leave those pointers dangling.
    adapters.reserve(overlaps_.size());
    std::vector<OxRenderer::OverlapMask*> masks;
    for (Overlap* o : overlaps_) {
        adapters.emplace_back(o);
        masks.push_back(&adapters.back());
    }
    bool ok;
    int code = kRenderOk;
    try {
        DiskBlendingSR blender(images_, previewScale_ < 1.0 ? &fullsize_ : nullptr, mapping->width, mapping->height,
                               wrap, detail::hostTempPath());
        (void)blender.memoryNeeded();
        // The crop completion setting is passed only when rendering into the result image; a
        // render for a format writer gets 0.
        ok = blender.renderSingleRow(mapping, level, &recalc, luts.get(), &masks, border, 0, tInterpolationMode(mode),
                                     progressToHost, cancelToHost, layers_, toResult ? config_.cropCompletion : 0,
                                     unsigned(config_.backgroundColour));
    } catch (const std::bad_alloc&) {
        ok = false;
        code = kRenderNoMemory;
    }
    // The temporary strip files are removed whether the blend succeeded, failed or ran out of
    // memory.
    DelTmpFiles(&merged);
    detail::hostSetProgress(0, 1);
    // No result: a cancel, else a disk error of the blender's levels or a
    // photograph that could not be reloaded.
    if (!ok || !level->colour) {
        // The order of the tests matters: a cancel also ends without a result, so it is asked for
        // first. Next comes a photograph that could not be read, and what is left without a code
        // is taken as a disk error.
        deleteLevel(level);
        if (detail::hostCanceled())
            return kRenderCancelled;
        if (code == kRenderOk && recalc.unreadableSource() >= 0 && recalc.unreadableSource() < imageCount()) {
            unreadablePhoto() = images_[size_t(recalc.unreadableSource())]->fileName;
            return kRenderUnreadable;
        }
        return code != kRenderOk ? code : kRenderNoDisk;
    }
    // A cancel can arrive although the blend finished; the complete level is then thrown away all
    // the same.
    if (detail::hostCanceled()) {
        deleteLevel(level);
        return kRenderCancelled;
    }
    // The blender leaves the layers out; they go over the blended level as
    // in the multi-row render, flat ones only (a strip has no sphere).
    if (layers_ && !layers_->getImageList()->empty()) {
        try {
            drawLayers(level, _map_section{0.0, 360.0, -90.0, 90.0}, kTransformSpherical, level->width,
                       level->height, true, wrap);
        } catch (const std::bad_alloc&) {
            deleteLevel(level);
            return kRenderNoMemory;
        }
    }
    return kRenderOk;
}

// Draws the user's layers over an already blended level, row by row through the target's get and
// unlock functions. Exceptions are passed on, so the caller has to release the level.
void PanoramaBase::drawLayers(_disk_pyramid_level* level, _map_section section, int projection, int w, int h,
                              bool flatOnly, bool wrap)
{
    // The stripe blender gives 16-bit colour with its transparency, the
    // other blenders a level with a transparency image.
    const int format = level->alpha ? 1 : 2;
    RenderTarget target(format, level->colour, level->alpha, OxRenderer::getDSLine, OxRenderer::unlockDSLine,
                        false);
    _trect rect{0, 0, w, h};
    // allowMT is shared by all disk images. It is switched on just for this drawing and put back
    // on both the normal and the exception path.
    const bool wasMT = DiskStreamImgManager::allowMT.load();
    if (FuncThread::isMulticore())
        DiskStreamImgManager::allowMultithreaded(true);
    try {
        LayerImages::renderLayers(layers_->getImageList(), target, w, h, true, &section, projection, 1.0, 3, &rect,
                                  flatOnly, wrap, false);
    } catch (...) {
        DiskStreamImgManager::allowMultithreaded(wasMT);
        throw;
    }
    DiskStreamImgManager::allowMultithreaded(wasMT);
}

// Lets a format writer fetch the blended rows directly, without building a result image in memory.
// Returns 1 only if the render succeeded; the return of entry is not looked at, and the writer
// reports through result.
int PanoramaBase::Render2Disk(FormatEntryProc entry, void* record, uint64_t* result,
                              void (*finish)(void*, int))
{
    cancelled_ = false;
    lastRenderCode_ = kRenderOk;
    if (crop_.x2 == 0.0 && crop_.x3 == 0.0)
        return 0;
    const _cornerstruct keptCrop = crop_;
    const int keptShift = seamShift_;
    _disk_pyramid_level level;
    int r = renderCropLevel(&level, false);
    auto* rec = static_cast<_FormatRecord*>(record);
    const bool out16 = sixteenBit_ && config_.outputDepth == 1;
    // With no writer or no file name the writing is skipped, but the render still counts as done
    // and finish still gets the colour image.
    if (r == kRenderOk && rec && rec->fileName && rec->fileName[0] && entry) {
        const int width = level.width > 0 ? level.width : level.colour->width;
        // srdisk_render_get_line works from these globals and ignores its context argument, so all
        // of them must be set before entry is called.
        srdisk_render_img = level.colour;
        srdisk_render_edge = renderBorder_;
        srdisk_render_width = width;
        srdisk_render_16bit = out16;
        // The buffer lives only in this block, which is why the pointer to it is cleared again
        // after entry returns.
        std::vector<unsigned char> line(size_t(width) * (out16 ? 8 : 4));
        srdisk_render_line = line.data();
        rec->bitDepth = out16 ? 64 : 0;
        rec->sixteenBit = out16 ? 1 : 0;
        rec->width = width;
        // The writer sees the height without the two borders; the row callback adds the upper one
        // back to each row number.
        rec->height = (level.height > 0 ? level.height : level.colour->height) - 2 * renderBorder_;
        const double dpi = images_.empty() ? 72.0 : images_[0]->dpi;
        // The resolution is stored as 16.16 fixed point: 72 dpi becomes 72 x 65536 = 4718592.
        rec->resX = rec->resY = int32_t(dpi * 65536.0);
        rec->sourceLine = srdisk_render_get_line;
        rec->sourceContext = &level;
        rec->sourceRelease = nullptr;
        rec->reserved128 = nullptr;
        const std::string xmp = createXMPPanoProperties(::config.PSphereXMP, config_.spherical, rec->width, rec->height,
                                                        config_.hfov, minTilt_, maxTilt_, 0.0);
        rec->xmpPacket = xmp.empty() ? nullptr : xmp.c_str();
        entry(4, rec, result);
        // xmp is destroyed at the end of this block, so the caller's record must not keep a
        // pointer into it.
        rec->xmpPacket = nullptr;
        srdisk_render_img = nullptr;
        srdisk_render_line = nullptr;
        srdisk_render_width = 0;
    }
    // Neither the conversion nor finish uses the mask. Setting the pointer to null keeps
    // deleteLevel from freeing it a second time.
    delete level.alpha;
    level.alpha = nullptr;
    lastRenderCode_ = r;
    // Unlike in Render, this also runs after success: no result image is left, so the document
    // goes back to status 10 with its strip.
    const auto restoreStrip = [&] {
        status_ = 10;
        RestoreCropped();
        crop_ = keptCrop;
        seamShift_ = keptShift;
    };
    if (r == kRenderNoMemory || r == kRenderNoDisk || r == kRenderUnreadable) {
        deleteLevel(&level);
        restoreStrip();
        detail::hostShowProgress(false);
        showRenderFailure(r);
        return 0;
    }
    if (r == kRenderCancelled) {
        // Nothing written, nothing handed on.
        deleteLevel(&level);
        cancelled_ = true;
        detail::hostResetCanceled();
        restoreStrip();
        return 0;
    }
    // The blend's colour level: three 16-bit pyramid channels (type 11).
    if (level.colour && level.colour->pixelType == PT_BGR16B) {
        // finish gets the converted image in place of the 16-bit one, which is freed as soon as
        // the copy exists.
        DiskStreamImage* converted = DiskStreamImage::convert45to32(level.colour);
        delete level.colour;
        level.colour = converted;
    }
    // deleteLevel follows directly, so finish must be done with the image by the time it returns.
    if (finish)
        finish(level.colour, 1);
    deleteLevel(&level);
    restoreStrip();
    return 1;
}

// ---- Render to files.

bool PanoramaBase::InitRenderToFiles(_SimpleImage* layerRecord, int* widthOut, int* heightOut, bool out16,
                                     bool invertMask)
{
    // Needs a finished render, since the size comes from result_ and the geometry from the last
    // renderMapping_. Returns false without changing anything if a run is already open. After a
    // true return the caller has to end the run with ExitRenderToFiles.
    FilesRun& run = filesRun();
    if (run.open || !result_ || status_ < 12)
        return false;
    const int W = result_->width, H = result_->height;
    if (widthOut)
        *widthOut = W;
    if (heightOut)
        *heightOut = H;
    // The layers cover the whole rendered level; the writer reads the rows
    // of the result below the border.
    const int levelH = std::max(renderMapping_.height, H + 2 * renderBorder_);
    try {
        if (!images_.empty() && images_[0]->bytesPerPixel == 8)
            run.luts.build(*this, images_);
        Render2FileProcs::layerline = new unsigned char[size_t(W) * (out16 ? 8 : 4)];
        run.blender = std::make_unique<DiskBlendingSR>(images_, previewScale_ < 1.0 ? &fullsize_ : nullptr,
                                                       renderMapping_.width, levelH, false, detail::hostTempPath());
        run.recalc = std::make_unique<PanoramaRecalc>(this);
        // The streams start out as an empty layer: mask 255 stands for no data, and 0x7FFF is the
        // top of the 15-bit colour range.
        run.layer.alpha = new DiskStreamImage(W, levelH, PT_MASK8, 255, 1);
        run.layer.colour = new DiskStreamImage(W, levelH, PT_BGR16B, 0x7FFF, 2);
        run.layer.width = W;
        run.layer.height = levelH;
    } catch (const std::exception&) {
        // Undoes whatever part of the setup was reached. open is still false, so a later call can
        // start afresh.
        delete[] Render2FileProcs::layerline;
        Render2FileProcs::layerline = nullptr;
        deleteLevel(&run.layer);
        run.blender.reset();
        run.recalc.reset();
        run.luts = Luts16{};
        return false;
    }
    render2f = _SimpleImage{W, H, out16 ? 8 : 4, &run.layer, Render2FileProcs::layerGetLine,
                            Render2FileProcs::layerUnlockLine};
    Render2FileProcs::layerwidth = W;
    Render2FileProcs::layeryoffset = renderBorder_;
    Render2FileProcs::layer16bit = out16;
    Render2FileProcs::layerinv = invertMask;
    run.open = true;
    if (layerRecord) {
        fillLayerRecord(layerRecord);
        clearLayer(&run.layer);
    }
    return true;
}

bool PanoramaBase::RenderToFile(int i, _SimpleImage* layerRecord)
{
    // Draws photograph i alone into the shared layer, replacing the one before. The caller must
    // have written out the previous layer by then.
    FilesRun& run = filesRun();
    if (!run.open)
        return false;
    clearLayer(&run.layer);
    // If the two lists differ in length, an index into one means nothing in the other, so the
    // working images are used instead of the full-size ones.
    const bool listsDiffer = fullsize_.size() != images_.size();
    PanoImage* source = nullptr;
    if (listsDiffer)
        source = i >= 0 && i < imageCount() ? images_[size_t(i)] : nullptr;
    else
        source = i >= 0 && size_t(i) < fullsize_.size() ? fullsize_[size_t(i)] : nullptr;
    if (!source)
        return false;
    _mapping mapping = renderMapping_;
    const tInterpolationMode mode = config_.bicubicCrop ? IM_BICUBIC : IM_BILINEAR;
    bool ok = true;
    try {
        // A single photograph is reloaded from its temporary file into a fresh image and mapped
        // directly; two or more go through the re-warp.
        if (images_.size() < 2) {
            PanoImage photo(1, 1, source->pixelType);
            const _TmpImgFile file = listsDiffer ? (size_t(i) < startedFiles_.size() ? startedFiles_[size_t(i)]
                                                                                       : _TmpImgFile{})
                                                 : fullsizeFiles_[size_t(i)];
            ok = photo.Reload(file, static_cast<int*>(nullptr), nullptr, cm_);
            if (ok) {
                // The state and the edit history live with the working image, not with the
                // reloaded pixels. The history is applied only when the full-size file was read.
                photo.srState = images_[size_t(i)]->srState;
                if (!listsDiffer)
                    applyHistory(&photo, &images_[size_t(i)]->history, previewScale_ < 1.0 ? previewScale_ : 1.0);
                run.blender->map2pyramidSingle(&photo, &run.layer, &mapping, mode,
                                               run.luts.get() ? run.luts.get()[i] : nullptr);
            }
        } else {
            // A null record means the photograph could not be prepared. Otherwise rec->image is
            // used only up to exit_rewarp.
            _wpd_record* rec = run.recalc->init_rewarp(i, mode, 0, 0);
            if (rec) {
                run.blender->map2pyramid(rec->image, &run.layer, &mapping, run.luts.get() ? run.luts.get()[i] : nullptr,
                                         run.recalc.get(), progressToHost);
                run.recalc->exit_rewarp(rec);
            } else {
                ok = false;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // Pixels loaded for this layer are dropped again, so memory does not grow with each
    // photograph. The first working image is spared; RenderSingleRow checks its storage to see
    // whether the strip must be reloaded.
    if (source->hasStorage() && source != (images_.empty() ? nullptr : images_[0]))
        source->freeMemory();
    if (layerRecord)
        fillLayerRecord(layerRecord);
    return ok;
}

// Returns true when there is nothing to do, that is before a finished render or without a writer.
bool PanoramaBase::RenderToFiles(void (*writer)(_SimpleImage*, unsigned char*, int), bool out16)
{
    if (status_ < 12 || !writer)
        return true;
    unsigned char* icc = nullptr;
    int iccLength = 0;
    if (cm_)
        cm_->getMemoryInputProfile(&icc, &iccLength);
    if (!InitRenderToFiles(nullptr, nullptr, nullptr, out16, false))
        return false;
    bool ok = true;
    for (int i = 0; i < renderLayerCount(); ++i) {
        // A failed layer turns the return value to false but does not end the loop, and the writer
        // is still called, so it gets one call per layer index.
        if (!RenderToFile(i, nullptr))
            ok = false;
        writer(&render2f, icc, iccLength);
    }
    ExitRenderToFiles();
    return ok;
}

// Frees all that InitRenderToFiles set up and empties the shared record, so no pointer to the
// released layer or row buffer remains.
void PanoramaBase::ExitRenderToFiles()
{
    FilesRun& run = filesRun();
    delete[] Render2FileProcs::layerline;
    Render2FileProcs::layerline = nullptr;
    deleteLevel(&run.layer);
    run.recalc.reset();
    run.luts = Luts16{};
    run.blender.reset();
    if (run.open)
        DiskStreamImgManager::limitBlocksInMemMB(450);
    run.open = false;
    render2f = _SimpleImage{};
}

// Converts one row of the layer to interleaved colour and alpha. The returned buffer is shared, so
// a row has to be used or copied before the next one is requested.
unsigned char* Render2FileProcs::layerGetLine(void* source, int y)
{
    auto* level = static_cast<_disk_pyramid_level*>(source);
    unsigned char* out = layerline;
    if (!level || !level->colour || !level->alpha || !out)
        return out;
    const int row = y + layeryoffset;
    const unsigned char* c = level->colour->getLine(row, true);
    const unsigned char* m = level->alpha->getLine(row, true);
    const int n = std::min(layerwidth, int(level->colour->width));
    for (int x = 0; x < n; ++x) {
        uint16_t v[3];
        if (c)
            std::memcpy(v, c + 6 * size_t(x), 6);
        else
            v[0] = v[1] = v[2] = 0x7FFF;
        // A missing mask row reads as 255, no data. With layerinv set, 255 turns into 0 and 0 into
        // 255, which makes it an alpha where 255 means covered.
        uint8_t a = m ? m[x] : 255;
        if (layerinv)
            a = uint8_t(255 - a);
        if (layer16bit) {
            // Doubling takes 15-bit colour to 16 bits: 0x7FFF becomes 0xFFFE. The mask is
            // multiplied by 256, so 128 gives 32768, but 255 would give only 65280 and is set to
            // 0xFFFF instead.
            uint16_t o[4] = {uint16_t(v[0] * 2), uint16_t(v[1] * 2), uint16_t(v[2] * 2),
                             uint16_t(a == 255 ? 0xFFFF : a * 256)};
            std::memcpy(out + 8 * size_t(x), o, 8);
        } else {
            unsigned char* o = out + 4 * size_t(x);
            // Dropping 7 bits maps 0..32767 to 0..255; 16384 becomes 128. The 0xFFFF left by
            // clearLayer shifts to 511, whose low byte is again 255.
            o[0] = uint8_t(v[0] >> 7);
            o[1] = uint8_t(v[1] >> 7);
            o[2] = uint8_t(v[2] >> 7);
            o[3] = a;
        }
    }
    if (c)
        level->colour->unlockLine(row);
    if (m)
        level->alpha->unlockLine(row);
    return out;
}

// layerGetLine has already unlocked the disk rows and its buffer belongs to the run, so nothing is
// left to release here.
void Render2FileProcs::layerUnlockLine(void*, int) {}

} // namespace orx
