#include "core/document/panorama_multirow.h"

#include "app/shell/host/config.h"
#include "core/detection/descriptor_matching.h"
#include "core/detection/image_match.h"
#include "core/detection/registration_config.h"
#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/document/thumbnail_edge.h"
#include "core/image/timer.h"
#include "core/project/metadata/exif_info.h"
#include "core/registration/adjust/bad_points.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace orx {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The "Preview" setting's default, for a stitch block the settings reader
// has not filled.
constexpr double kDefaultPreviewPixels = 600000.0;
// Vertical limits of the cylindrical 2D view, degrees.
constexpr double kCylinderLimit = 70.0;

double previewBudget()
{
    return sconfig && sconfig->PreviewPixels > 0 ? double(sconfig->PreviewPixels) : kDefaultPreviewPixels;
}

// The bad control-point cleaner realigns a document through this hook.
bool realignThroughStitch(PanoramaMultiRow* doc)
{
    // A realign that fails leaves the document as aligned as it was, not
    // in the middle of aligning.
    const int before = doc->getStatus();
    doc->setStatus(3);
    const bool ok = doc->StitchMultirow(false, false, false, true);
    if (!ok && doc->getStatus() == 3)
        doc->setStatus(before);
    return ok;
}

// The source-file information that a working copy takes over from its
// original: path, format, EXIF (moved), resolution and the RAW settings with
// the original size.
struct SourceInfo {
    std::string fileName;
    int32_t formatId = -1;
    double dpi = 72.0;
    RawImageSettings rawSettings;
    int32_t origWidth = 0;
    int32_t origHeight = 0;
};

SourceInfo sourceInfoOf(const PanoImage* p)
{
    return {p->fileName, p->formatId, p->dpi, p->rawSettings, p->origWidth, p->origHeight};
}

void setSourceInfo(PanoImage* p, const SourceInfo& s)
{
    p->fileName = s.fileName;
    p->formatId = s.formatId;
    p->dpi = s.dpi;
    p->rawSettings = s.rawSettings;
    p->origWidth = s.origWidth;
    p->origHeight = s.origHeight;
}

void dropEmptyExif(PanoImage* p)
{
    if (p->exif && p->exif->empty()) {
        delete p->exif;
        p->exif = nullptr;
    }
}

// EXIF rotation of a new image; false when memory runs out for the turn.
bool turnByExif(PanoImage* p, int* orientation)
{
    try {
        *orientation = p->exifAutoRotate();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A view size from a plane distance that a project file may have made
// absurd (field of view 0 or not a number): the empty size then.
int viewPixels(double v)
{
    if (!std::isfinite(v) || v < 1.0)
        return 10;
    return int(std::min(v, double(1 << 30)));
}

// The 8-bit working copy of full at scale s; null when memory runs out.
PanoImage* workingCopy(PanoImage* full, double s)
{
    const int w = std::max(1, int(full->width * s + 0.5));
    const int h = std::max(1, int(full->height * s + 0.5));
    try {
        return full->scale8bit(w, h, false, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

bool firstRenderPlacesSeams(PanoramaBase* doc, long long limitMegapixels)
{
    if (!doc)
        return false;
    const double scale = doc->config()->renderScale;
    doc->config()->renderScale = 1.0;
    int w = 0, h = 0, border = 0;
    doc->CalcCroppedSize(&w, &h, &border, nullptr);
    doc->config()->renderScale = scale;
    const long long megapixels = (long long)w * (h - 2 * border) / 1000000;
    return limitMegapixels >= megapixels;
}

PanoramaMultiRow::PanoramaMultiRow(std::wstring name, int id) : PanoramaBase(std::move(name), id)
{
    panoMode_ = kPanoMultiRow;
    SetRegistrationQuality(&config_.registration, config_.detectionLevel);
    redetect_ = false;
    featureMatch_ = new OxMatching::FeatureMatch(config_.registration.kdMinChecks, config_.registration.kdMaxChecks);
    imageMatch_ = new OxMatching::ImageMatch(&matchImages_, &matchFullImages_);
    BadCPCleaner::setRealignHook(&realignThroughStitch);
}

PanoramaMultiRow::PanoramaMultiRow(PanoramaBase* other)
    : PanoramaMultiRow(other ? other->name() : std::wstring(), other ? other->id() : 0)
{
}

PanoramaMultiRow::~PanoramaMultiRow()
{
    connected_.clear();
    delete featureMatch_;
    delete imageMatch_;
}

// ---- Display settings.

void PanoramaMultiRow::setDisplayMode(int mode)
{
    displayMode_ = mode;
    SizeUpdate();
}

void PanoramaMultiRow::setThumbsPerRow(int n)
{
    // The grid layout divides by it.
    thumbsPerRow_ = std::max(1, n);
    SizeUpdate();
}

void PanoramaMultiRow::setSphericalDisplay(int on)
{
    sphericalDisplay_ = on != 0;
    SizeUpdate();
}

bool PanoramaMultiRow::containsFisheyeImages() const
{
    return config_.mrLensType == 3 || config_.mrLensType == 4;
}

bool PanoramaMultiRow::areImagesExifRotated() const
{
    if (!exifAutoRotate_ || connected_.empty() || !connected_[0]->exif)
        return false;
    int value = 0;
    return connected_[0]->exif->getOrientation(&value);
}

double PanoramaMultiRow::getFullPreviewWidth() const
{
    if (connected_.empty())
        return 10.0;
    return 2.0 * kPi * connected_[0]->planeDistance();
}

double PanoramaMultiRow::getFullWidth() const
{
    if (connected_.empty())
        return 10.0;
    const int i = getImageIndex(connected_[0]);
    if (size_t(i) >= fullsize_.size())
        return 10.0;
    return 2.0 * kPi * fullsize_[size_t(i)]->planeDistance();
}

int PanoramaMultiRow::getImageIndex(PanoImage* image) const
{
    const auto it = std::find(images_.begin(), images_.end(), image);
    return it == images_.end() ? 0 : int(it - images_.begin());
}

int PanoramaMultiRow::getConnectedImageIndex(PanoImage* image) const
{
    const auto it = std::find(connected_.begin(), connected_.end(), image);
    return it == connected_.end() ? -1 : int(it - connected_.begin());
}

void PanoramaMultiRow::setDetectionQuality(int level)
{
    if (level < -1 || level > 3)
        return;
    config_.detectionLevel = level;
    redetect_ = SetRegistrationQuality(&config_.registration, level);
}

void PanoramaMultiRow::enhanceDetectionQuality()
{
    setDetectionQuality(std::min(config_.detectionLevel + 1, 3));
}

bool PanoramaMultiRow::CalcFOV() { return srcIsPano_ ? CalcFovSrcPano() : true; }

// ---- Document size.

uint64_t PanoramaMultiRow::SizeUpdate()
{
    const int w0 = panoWidth_, h0 = panoHeight_;
    int w = w0, h = h0;
    const int n = imageCount();
    if (status_ >= 12 && result_) {
        w = result_->width;
        h = result_->height;
    } else if (displayMode_ == kDisplaySourceImages && status_ < 6 && n > 0) {
        const int t = kThumbnailEdge;
        const int perRow = std::max(1, thumbsPerRow_);
        w = std::min(perRow, n) * (t + 4) + 4;
        h = t + ((n - 1) / perRow) * (t + 4) + 8;
    } else if (displayMode_ == kDisplaySourceImages && status_ >= 6) {
        w = graphWidth_;
        h = graphHeight_;
    } else if (displayMode_ == kDisplaySourceImages || displayMode_ == kDisplay3D) {
        w = h = 10;
    } else if (displayMode_ == kDisplay2D) {
        const double full = getFullPreviewWidth();
        w = viewPixels(full);
        const double d = (std::isfinite(full) && full >= 1.0 ? full : double(w)) / (2.0 * kPi);
        const double t = std::tan(kCylinderLimit * kPi / 180.0);
        h = sphericalDisplay_ ? w / 2 : viewPixels(d * (t + t));
    }
    panoWidth_ = w;
    panoHeight_ = h;
    if (w != w0 || h != h0)
        detail::hostUpdateThumbnail();
    return (uint64_t(uint32_t(h)) << 32) | uint32_t(w);
}

// ---- Edit modes.

bool PanoramaMultiRow::EditMode(int mode, int arg)
{
    if (mode == 12) {
        // Graphics layers: the 2D view follows the layers' projection while
        // the mode is active. This document keeps no layer set, so only the
        // flag is saved.
        savedSphericalDisplay_ = sphericalDisplay_;
    } else if (mode == 7) {
        savedSphericalDisplay_ = sphericalDisplay_;
    } else if (mode == 0 && (editMode_ == 7 || editMode_ == 12)) {
        const bool changed = sphericalDisplay_ != savedSphericalDisplay_;
        sphericalDisplay_ = savedSphericalDisplay_;
        if (changed)
            SizeUpdate();
    }
    return PanoramaBase::EditMode(mode, arg);
}

bool PanoramaMultiRow::EditOV(int index)
{
    if (editMode_ == 0)
        return false;
    currentIndex_ = index;
    if (editMode_ != 12)
        for (size_t k = 0; k < connected_.size(); ++k)
            connected_[k]->selected = int(k) == index;
    switch (editMode_) {
    case 3:
        RestoreGAligned(index);
        return true;
    case 5:
        return true;
    case 4:
    case 6:
        // The single-row pair restores work on aligned strip files, which a
        // multi-row document never writes: nothing to reopen.
        return true;
    default:
        return false;
    }
}

// ---- Restore points.

bool PanoramaMultiRow::reloadWorkingImages(bool markAligned)
{
    if (images_.empty() || images_[0]->hasStorage())
        return true;
    bool ok = true;
    for (size_t i = 0; i < images_.size(); ++i) {
        PanoImage* p = images_[i];
        p->srState.blended = false;
        // Without a record the reload of an empty name fails too, and leaves
        // the image transparent instead of without pixels.
        const bool listed = i < startedFiles_.size();
        int left = 0, right = 0;
        if (!p->Reload(listed ? startedFiles_[i] : _TmpImgFile{}, &left, &right, cm_) || !listed)
            ok = false;
        p->srState.offsetX += left;
        if (i + 1 < images_.size())
            images_[i + 1]->srState.offsetX += right;
        if (markAligned && i > 0)
            p->srState.aligned = true;
    }
    return ok;
}

// The common part of the four restores: the render is undone and the
// working images come back from the stitch-start files when a render
// released them. The status moves even when a reload failed (false).
bool PanoramaMultiRow::restoreTo(int status, bool markAligned)
{
    delete result_;
    result_ = nullptr;
    const bool ok = reloadWorkingImages(markAligned);
    status_ = status;
    SizeUpdate();
    return ok;
}

bool PanoramaMultiRow::RestoreStarted()
{
    if (status_ <= 2)
        return true;
    const bool ok = restoreTo(2, false);
    for (PanoImage* p : images_)
        p->srState.expLUTValid = false;
    return ok;
}

bool PanoramaMultiRow::RestoreGAligned()
{
    if (status_ <= 3)
        return true;
    const bool ok = restoreTo(5, false);
    for (PanoImage* p : images_)
        p->srState.expLUTValid = false;
    return ok;
}

bool PanoramaMultiRow::RestoreGAligned(int) { return true; }

bool PanoramaMultiRow::RestoreExposureCorrected()
{
    if (status_ < 10)
        return true;
    const bool ok = restoreTo(10, true);
    UpdateImgLUTs(-1);
    detail::hostUpdateThumbnail();
    return ok;
}

bool PanoramaMultiRow::RestoreCropped()
{
    if (status_ < 10)
        return true;
    const bool ok = restoreTo(10, true);
    CalcCrop(false);
    return ok;
}

void PanoramaMultiRow::SwapInFullsize(int index)
{
    if (index < 0 || size_t(index) >= fullsize_.size())
        return;
    PanoImage* p = fullsize_[size_t(index)];
    // A failed reload leaves the image empty (transparent), never stale.
    if (!p->hasStorage())
        p->Reload(fullsizeFiles_[size_t(index)], nullptr, nullptr, cm_);
}

void PanoramaMultiRow::SwapOutFullsize(int index)
{
    if (index < 0 || size_t(index) >= fullsize_.size())
        return;
    PanoImage* p = fullsize_[size_t(index)];
    if (p->hasStorage())
        p->freeMemory();
}

void PanoramaMultiRow::Reset()
{
    PanoramaBase::Reset();
    SetRegistrationQuality(&config_.registration, config_.detectionLevel);
    redetect_ = false;
    displayMode_ = kDisplaySourceImages;
    connected_.clear();
    // The base sized the document for the display mode it had.
    SizeUpdate();
}

// ---- Image list.

std::string PanoramaMultiRow::fullsizeStem(int number) const
{
    const timeb t = Timer::now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "_%lld__fs_%d",
                  static_cast<long long>(int64_t(t.time) * 1000 + int64_t(t.millitm)), number);
    return tmpPrefix() + buf;
}

PanoImage* PanoramaMultiRow::insertImage(PanoImage* image, int position, bool exifRotate, int megapixels,
                                         bool colourProfile, bool gps)
{
    if (!image)
        return nullptr;
    position = std::clamp(position, 0, imageCount());
    if (images_.empty()) {
        const double pixels = double(image->width) * double(image->height);
        workingScale_ = std::min(1.0, std::sqrt(previewBudget() / pixels));
    }
    dropEmptyExif(image);
    int orientation = 0;
    if (exifRotate && image->exif && !turnByExif(image, &orientation)) {
        delete image;
        return nullptr;
    }

    _TmpImgFile record;
    if (!writeFullsizeTmpFile(image, fullsizeStem(imageCount()), &record)) {
        delete image;
        return nullptr;
    }
    if (record.jpegCopy)
        record.orientation = orientation;

    PanoImage* copy = workingCopy(image, workingScale_);
    if (!copy) {
        detail::removeFileQuiet(record.path);
        delete image;
        return nullptr;
    }
    setSourceInfo(copy, sourceInfoOf(image));
    copy->exif = image->exif;
    image->exif = nullptr;

    image->freeMemory(); // the temporary file holds the pixels from now on
    fullsize_.insert(fullsize_.begin() + position, image);
    fullsizeFiles_.insert(fullsizeFiles_.begin() + position, record);
    PanoImage* working = PanoramaBase::insertImage(copy, position, false, megapixels, colourProfile, gps);
    if (!working) {
        // The base deleted the copy; the original goes too, so that the
        // lists stay parallel.
        fullsize_.erase(fullsize_.begin() + position);
        fullsizeFiles_.erase(fullsizeFiles_.begin() + position);
        detail::removeFileQuiet(record.path);
        delete image;
    }
    return working;
}

PanoImage* PanoramaMultiRow::addImage(PanoImage* image, bool exifRotate, int megapixels, bool colourProfile, bool gps)
{
    return insertImage(image, imageCount(), exifRotate, megapixels, colourProfile, gps);
}

int PanoramaMultiRow::replaceImage(PanoImage* image, int index, bool colourProfile, std::vector<int>&)
{
    if (!image)
        return -1;
    if (index < 0 || index >= imageCount() || size_t(index) >= fullsize_.size()) {
        delete image;
        return -1;
    }
    dropEmptyExif(image);
    int orientation = 0;
    if (exifAutoRotate_ && image->exif && !turnByExif(image, &orientation)) {
        delete image;
        return -2;
    }
    PanoImage* full = fullsize_[size_t(index)];
    PanoImage* old = images_[size_t(index)];
    if (image->width != full->width || image->height != full->height) {
        delete image;
        return -1;
    }
    if (colourProfile)
        checkAndApplyColorProfile(image, true, false, cm_);

    const SourceInfo before = sourceInfoOf(full);
    auto undo = [&]() {
        full->freeMemory();
        setSourceInfo(full, before);
        delete image;
        return -2;
    };
    try {
        if (!full->transferPixelData(image))
            return undo();
    } catch (const std::bad_alloc&) {
        return undo();
    }
    setSourceInfo(full, sourceInfoOf(image));
    delete full->exif;
    full->exif = nullptr;

    _TmpImgFile record;
    if (!writeFullsizeTmpFile(full, fullsizeStem(index), &record))
        return undo();
    if (record.jpegCopy)
        record.orientation = orientation;
    PanoImage* copy = workingCopy(full, workingScale_);
    if (!copy) {
        detail::removeFileQuiet(record.path);
        return undo();
    }
    full->freeMemory();
    detail::removeFileQuiet(fullsizeFiles_[size_t(index)].path);
    fullsizeFiles_[size_t(index)] = record;
    setSourceInfo(copy, sourceInfoOf(full));
    copy->exif = image->exif;
    image->exif = nullptr;
    delete image;

    // The edits of the image it replaces apply to the new photograph too.
    copy->clearHistory();
    copy->copyHistory(&old->history);
    applyHistory(copy, &copy->history, 1.0);

    // The working image object stays (the views and the connected list
    // hold it); it takes the new pixels and keeps its placement state and
    // orientation, so an aligned panorama stays aligned.
    const _SRImgState state = old->srState;
    old->takePixels(copy);
    old->srState = state;
    if (old->maskEnabled() && old->getMask())
        old->applyMask(old->getMask());
    delete old->exif;
    old->exif = copy->exif;
    copy->exif = nullptr;
    setSourceInfo(old, sourceInfoOf(copy));
    PanoImage* thumb = nullptr;
    try {
        thumb = createThumbnail(old);
    } catch (const std::bad_alloc&) {
        thumb = nullptr;
    }
    if (thumb) {
        delete thumbnails_[size_t(index)];
        thumbnails_[size_t(index)] = thumb;
    }
    old->do_histogram(nullptr);
    delete copy;
    // After the stitch has started, going back to its start brings the new
    // photograph back, not the replaced one.
    if (status_ > 1 && size_t(index) < startedFiles_.size() && !startedFiles_[size_t(index)].path.empty()
        && !replaceTempFile(old, &startedFiles_, index, true))
        return -2;
    return 1;
}

bool PanoramaMultiRow::loadImages(std::vector<std::string>* files, bool exifRotate, RawImageSettings* (*raw)(int),
                                  int)
{
    exifAutoRotate_ = exifRotate;
    return PanoramaBase::loadImages(files, exifRotate, raw, -1);
}

bool PanoramaMultiRow::Exchange(int a, int b)
{
    // The base swaps all four parallel lists and moves the current index;
    // the connected list refers to images, not positions, and stays.
    return PanoramaBase::Exchange(a, b);
}

bool PanoramaMultiRow::DeleteSelected()
{
    if (status_ > 1)
        return false;
    // No connected entry may outlive its image.
    connected_.erase(std::remove_if(connected_.begin(), connected_.end(), [](PanoImage* p) { return p->selected; }),
                     connected_.end());
    return PanoramaBase::DeleteSelected();
}

} // namespace orx
