/*
 * Builds, resets and destroys a document, and settles its pano mode, projection code and hot-spot
 * backup. The constructor and Reset both draw their settings from fromStitchSettings, so a reset
 * document starts from the same source as a new one, apart from the values Reset carries over.
 * Companion objects are held by raw pointers: the constructor creates them and the destructor
 * deletes them. The image lists are matched by index, so whatever removes an entry from one has to
 * remove it from the others.
 */
#include "core/document/panorama_base.h"

#include "app/shell/host/config.h"
#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/document/edit_backup.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/image/bmp_io.h"
#include "core/project/layers/layer_images.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <atomic>

namespace orx {

_panoconfig _panoconfig::fromStitchSettings(const _STITCHCONFIG* s)
{
    _panoconfig c;
    c.registration = GlobalRegConfig;
    // Without stitch settings the result still carries the global registration settings; the other
    // fields keep their defaults.
    if (!s)
        return c;
    c.focalLength = s->FocalLength;
    c.filmWidth = s->SensorWidth;
    c.filmHeight = s->SensorHeight;
    c.horizon = s->Horizon;
    c.spherical = s->Spherical != 0;
    c.useHorizon = s->UseHorizon != 0;
    c.sensorPreset = s->SensorPreset;
    c.docReserved = s->DocReserved;
    c.autoMatch = s->AutoMatch != 0;
    c.autoCorrect = s->AutoCorrect != 0;
    c.bicubicCrop = s->BicubicCrop != 0;
    c.cropCompletion = s->CropCompletion;
    c.backgroundColour = s->Background;
    // The same focal length fills two fields, so the working value and the user's value start out
    // equal.
    c.userFocalLength = s->FocalLength;
    c.adaptiveBlending = s->Adaptive != 0;
    c.detectionLevel = s->Detection;
    c.autoOptimize = s->autoOptimize;
    c.optimizeModeR = s->optimizeModeR;
    c.optimizeModeF = s->optimizeModeF;
    c.srFalloffMode = s->SRFalloffMode;
    c.mrFalloffMode = s->MRFalloffMode;
    c.srBarrelMode = s->SRBarrelMode;
    c.mrLensType = s->MRLensType;
    return c;
}

namespace {
// A stitch block that the settings reader has not filled yet has a focal
// length of 0: the fixed defaults apply then.
const _STITCHCONFIG* stitchSettings() { return sconfig && sconfig->FocalLength > 0.0 ? sconfig : nullptr; }
} // namespace

PanoramaBase::PanoramaBase(std::wstring name, int id)
    : config_(_panoconfig::fromStitchSettings(stitchSettings())), name_(std::move(name)), id_(id)
{
    static std::atomic<uint64_t> documents{0};
    // The counter is shared by all documents and raised before use, so the first one gets 1 and 0
    // is never handed out.
    serial_ = ++documents;
    saveFormatId_ = -1;
    modelInfo_ = {};
    hotspots_ = new Hotspots();
    layers_ = new LayerImages();
    // The backup keeps the addresses of these members, so they must stay where they are for the
    // document's lifetime. Assigning new contents to config_ or the lists is fine.
    editBackup_ = new EditBackup(&images_, &overlaps_, &config_.expBrightness, &config_.expAmount,
                                 &config_.autoMatch, &config_.autoCorrect, &currentIndex_, &alignedFiles_,
                                 &config_.adaptiveBlending, this);
    importAngle_ = 180.0;
    importHorizon_ = 0.5;
    cm_ = new ColorManagement();
    location_ = LocationInformation();
    // JPEG temporary files read back with colour management go through the
    // document's profile check.
    BmpIO::applyColorProfile = &PanoramaBase::checkAndApplyColorProfile;
}

PanoramaBase::~PanoramaBase()
{
    DelTmpFiles(&startedFiles_);
    DelTmpFiles(&alignedFiles_);
    for (Overlap* o : overlaps_)
        delete o;
    overlaps_.clear();
    // Has to run before the loops below, which delete whatever the lists hold at that moment.
    restoreCropOneLists(); // still in the crop-one-image mode: own the full lists
    for (PanoImage* p : images_)
        delete p;
    for (PanoImage* p : thumbnails_)
        delete p;
    for (PanoImage* p : fullsize_)
        delete p;
    DelTmpFiles(&fullsizeFiles_);
    delete result_;
    delete hotspots_;
    delete hotspotBackup_;
    delete layers_;
    delete editBackup_;
    delete cm_;
}

void PanoramaBase::setAlignChanged(bool b)
{
    alignChanged_ = b;
    // Only a change invalidates the render; clearing the flag does not make an old render valid
    // again.
    if (b)
        renderValid_ = false;
}

bool PanoramaBase::setPanoMode(int mode)
{
    // The unsigned cast lets one comparison reject both ends: -1 turns into a huge number and
    // fails the test just as 4 does.
    if (status_ > 2 || unsigned(mode) > 3u)
        return false;
    panoMode_ = mode;
    return true;
}

int PanoramaBase::getTransformType() const
{
    if (panoMode_ == kPanoDocument)
        return kTransformPlanar;
    // A multi-row document takes its projection from its own setting, where 0 means spherical; the
    // remaining modes use the spherical flag.
    const bool spherical = panoMode_ == kPanoMultiRow ? config_.multiRowProjection == 0 : config_.spherical;
    return spherical ? kTransformSpherical : kTransformCylindrical;
}

void PanoramaBase::Reset()
{
    alignChanged_ = false;
    renderedBefore_ = false;
    renderValid_ = false;
    // An imported panorama has only its three flags cleared; its images, settings and status stay
    // as they are.
    if (srcIsPano_)
        return;
    // Runs while the started files still exist, since the next line deletes them.
    RestoreStarted();
    DelTmpFiles(&startedFiles_);
    if (config_.full360 && !isMultiRow()) {
        // Switched off along with the removal, so a second Reset does not take away another image.
        // A row of 6 images becomes 5 here.
        config_.full360 = false;
        if (images_.size() >= 2) {
            // Compared before images_ shrinks. The full-size list may be empty or of another
            // length, and then its last entry does not belong to the last image.
            if (fullsize_.size() == images_.size()) {
                delete fullsize_.back();
                fullsize_.pop_back();
                detail::removeFileQuiet(fullsizeFiles_.back().path);
                fullsizeFiles_.pop_back();
            }
            delete images_.back();
            images_.pop_back();
            delete thumbnails_.back();
            thumbnails_.pop_back();
        }
    }
    hotspots_->clear();
    config_.presetsConfirmed = false;

    // Starts from fresh settings and copies over the values that survive a reset. A setting
    // missing from the lines below falls back to the stitch settings or its default.
    _panoconfig fresh = _panoconfig::fromStitchSettings(stitchSettings());
    fresh.megapixelLimit = config_.megapixelLimit;
    fresh.projectFlag = config_.projectFlag;
    fresh.unequalFocalAccepted = config_.unequalFocalAccepted;
    fresh.srFalloffMode = config_.srFalloffMode;
    fresh.srFalloffAmount = config_.srFalloffAmount;
    fresh.srFalloffValue2 = config_.srFalloffValue2;
    fresh.mrFalloffMode = config_.mrFalloffMode;
    fresh.srBarrelMode = config_.srBarrelMode;
    fresh.barrelDistortion = config_.barrelDistortion;
    fresh.mrLensType = config_.mrLensType;
    fresh.freshFlag = false;
    fresh.resetFlag = true;
    config_ = fresh;

    editMode_ = 0;
    status_ = 1;
    SizeUpdate();
    detail::hostUpdateThumbnail();
    EditMode(1, -1);
}

bool PanoramaBase::backupHotspots()
{
    delete hotspotBackup_;
    // Takes a copy, so later edits of the list do not reach the backup; an earlier backup is
    // replaced.
    hotspotBackup_ = new Hotspots(hotspots_);
    return true;
}

bool PanoramaBase::restoreHotspots()
{
    // Without a backup the list stays as it is.
    if (!hotspotBackup_)
        return false;
    delete hotspots_;
    // Copies the backup instead of handing it over, so the same backup can be restored repeatedly.
    hotspots_ = new Hotspots(hotspotBackup_);
    return true;
}

} // namespace orx
