// Restore points of the single-row workflow and the edit modes that need
// them. A render releases the working images' pixels; a restore recognises
// that by the first working image holding none and then reloads the strip
// from the aligned temporary files (or, back to the stitch start, from the
// started files).
#include "core/document/panorama_base.h"

#include "core/document/detail/host.h"
#include "core/document/edit_backup.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>

namespace orx {

namespace {

// Reloads image p from record f, or leaves it transparent (never with
// leftover memory) when there is no record or the file cannot be read.
bool reloadOrBlank(PanoImage* p, const _TmpImgFile* f, int* left, int* right, ColorManagement* cm)
{
    *left = *right = 0;
    if (f)
        return p->Reload(*f, left, right, cm);
    // The result is ignored because the caller gets false either way, and both trims stay at the 0
    // set on entry.
    p->Reload(_TmpImgFile{}, nullptr, nullptr, nullptr);
    return false;
}

} // namespace

// Limits the overlap of every pair to about half an image, as the stitch
// does before it warps: c - min(wl, wr) / 2 columns are cut, shared by both
// sides of the pair.
bool PanoramaBase::cutOverlapsToHalf()
{
    // The status moves on before the size check, so a document with a single image reaches 6 as
    // well.
    status_ = 6;
    if (images_.size() < 2)
        return false;
    for (size_t i = 0; i + 1 < images_.size(); ++i) {
        if (detail::hostCanceled())
            return false;
        PanoImage* left = images_[i];
        PanoImage* right = images_[i + 1];
        // The flag sits on the right image of a pair and means that its overlap has not been cut
        // yet. Clearing it keeps a second pass from cutting the same pair again.
        if (!right->srState.aligned)
            continue;
        right->srState.aligned = false;
        const int c = right->srState.offsetX;
        // The widths are those before any crop, so the limit does not shrink with columns cut
        // earlier.
        const int wl = left->width + left->srState.cropLeft + left->srState.cropRight;
        const int wr = right->width + right->srState.cropLeft + right->srState.cropRight;
        // With c = 700 and both widths 1000, f is 700 - 500 = 200. Each side loses 200 columns and
        // the offset ends at 300.
        int f = c - std::min(wl, wr) / 2;
        if (f < 1)
            continue;
        // Cutting f on both sides would take more than the overlap has: c = 900 with widths of 800
        // gives f = 500 and an offset of -100. A third per side leaves 300 instead.
        if (c < 2 * f)
            f = c / 3;
        // At least one column of each image survives the cut. For an image without width the value
        // turns negative, which is why the offset below counts it as 0.
        const int cutL = std::min(f, int(left->width) - 1);
        const int cutR = std::min(f, int(right->width) - 1);
        if (cutL > 0)
            left->crop_right(cutL);
        if (cutR > 0)
            right->crop_left(cutR);
        right->srState.offsetX -= std::max(cutL, 0) + std::max(cutR, 0);
    }
    SizeUpdate();
    return true;
}

// The common block of the strip restores. With rewarp the overlaps are cut
// again and the strip re-blended, which leaves status 9.
bool PanoramaBase::reloadStrip(bool rewarp)
{
    // With pixels still in memory nothing is reloaded, cut or warped and the status stays as it
    // is, so the callers set it themselves.
    if (images_.empty() || images_[0]->hasStorage())
        return true;
    bool ok = true;
    for (size_t i = 0; i < images_.size(); ++i) {
        PanoImage* p = images_[i];
        p->srState.blended = false;
        int left = 0, right = 0;
        const _TmpImgFile* f = i < alignedFiles_.size() ? &alignedFiles_[i] : nullptr;
        if (!reloadOrBlank(p, f, &left, &right, cm_)) {
            ok = false;
            ++reloadFailures_;
        }
        // The offset of a seam belongs to its right image. Columns regained on the left of p
        // therefore widen its own offset, those on its right the offset of the next image. If both
        // sides of a seam report 200, an offset of 300 is back at 700.
        p->srState.offsetX += left;
        if (i + 1 < images_.size())
            images_[i + 1]->srState.offsetX += right;
        // This arms the cut for the pair again. Image 0 has no left neighbour and so no pair to
        // arm.
        if (rewarp && i > 0)
            p->srState.aligned = true;
    }
    if (!rewarp) {
        SizeUpdate();
        return ok;
    }
    // Cutting comes before warping because the warp works on the shortened overlaps. The results
    // of both are not passed on; ok speaks of the reloads alone.
    cutOverlapsToHalf();
    SizeUpdate();
    status_ = 8;
    warpAll();
    return ok;
}

// Re-warps every overlap with the document's blending switch; status 9.
bool PanoramaBase::warpAll()
{
    status_ = 9;
    if (images_.size() < 2)
        return false;
    bool ok = true;
    for (Overlap* o : overlaps_) {
        o->setAdaptiveBlending(config_.adaptiveBlending);
        // A failed warp does not end the loop, so the remaining seams are still warped and the
        // failure is only reported at the end.
        if (!o->Warp(false))
            ok = false;
    }
    return ok;
}

// Reloads the two halves that meet at seam i: the right half of image i and the left half of image
// i + 1. The caller must have checked that i + 1 exists in both the images and the aligned files.
// The second half is tried even if the first fails, and each failure is counted.
bool PanoramaBase::reloadPairHalves(int i, bool keepSize)
{
    PanoImage* left = images_[size_t(i)];
    PanoImage* right = images_[size_t(i) + 1];
    const bool a = left->Reload_right_half(alignedFiles_[size_t(i)], keepSize);
    const bool b = right->Reload_left_half(alignedFiles_[size_t(i) + 1], keepSize);
    reloadFailures_ += int(!a) + int(!b);
    return a && b;
}

// Takes ownership of layers and frees the previous object. Passing the current pointer again must
// change nothing, since the delete would otherwise free the object that is then stored.
void PanoramaBase::replaceLayers(LayerImages* layers)
{
    if (layers == layers_)
        return;
    delete layers_;
    layers_ = layers;
}

// Brings back the full lists that mode 8 put aside; an empty saved list means that no single image
// is being cropped. The one-entry lists are dropped without deleting anything, because their
// pointers are also in the full lists.
bool PanoramaBase::restoreCropOneLists()
{
    if (cropSavedImages_.empty())
        return false;
    images_.swap(cropSavedImages_);
    thumbnails_.swap(cropSavedThumbs_);
    cropSavedImages_.clear();
    cropSavedThumbs_.clear();
    return true;
}

bool PanoramaBase::RestoreStarted()
{
    // Below 3 the alignment has not begun, so the images are still in their started state.
    if (status_ < 3)
        return true;
    delete result_;
    result_ = nullptr;
    SizeUpdate();
    bool ok = true;
    for (size_t i = 0; i < images_.size(); ++i) {
        PanoImage* p = images_[i];
        // Only an image that still holds its pixels, with no focal correction and no crop, can
        // skip the reload. In document mode each image is reloaded.
        const bool untouched = !p->srState.focalCorrected && p->srState.cropLeft == 0 &&
                               p->srState.cropRight == 0 && p->hasStorage() && panoMode_ != kPanoDocument;
        if (!untouched) {
            if (i < startedFiles_.size()) {
                // The typed null pointer selects the overload of Reload that takes a callback; a
                // plain nullptr would not say which one is meant.
                if (!p->Reload(startedFiles_[i], static_cast<bool (*)(_TmpImgFile, BaseImage*)>(nullptr), nullptr)) {
                    ok = false;
                    ++reloadFailures_;
                }
            } else {
                int l, r;
                reloadOrBlank(p, nullptr, &l, &r, nullptr);
                ok = false;
                ++reloadFailures_;
            }
        }
        p->ResetAll();
        p->srState.expLUTValid = false;
    }
    // The overlaps describe the alignment that is being given up. The list must end empty, because
    // the stitch creates new overlaps only then.
    for (Overlap* o : overlaps_)
        delete o;
    overlaps_.clear();
    DelTmpFiles(&alignedFiles_);
    // Status 2 is what StartStitch leaves: the next stitch keeps the started files and begins with
    // the global alignment.
    status_ = 2;
    return ok;
}

bool PanoramaBase::RestoreGAligned()
{
    if (status_ < 4)
        return true;
    delete result_;
    result_ = nullptr;
    const bool ok = reloadStrip(false);
    for (PanoImage* p : images_)
        p->srState.expLUTValid = false;
    // At 5 the next stitch starts with the overlap cut and the detail alignment, using the offsets
    // just restored.
    status_ = 5;
    return ok;
}

bool PanoramaBase::RestoreGAligned(int i)
{
    // The size is converted before 1 is subtracted, so an empty list gives -1 and rejects each
    // index instead of wrapping to a huge unsigned number.
    if (i < 0 || i >= int(alignedFiles_.size()) - 1 || i + 1 >= imageCount())
        return false;
    PanoImage* left = images_[size_t(i)];
    PanoImage* right = images_[size_t(i) + 1];
    // A set flag means the pair still has its full overlap, so there is nothing to bring back.
    if (right->srState.aligned)
        return true;
    // Both cuts are read before the reload, so that the offset grows by what was in force then.
    // With 200 cut on each side an offset of 300 becomes 700.
    const int cutRightLeft = right->srState.cropLeft;
    const int cutLeftRight = left->srState.cropRight;
    reloadPairHalves(i, false);
    right->srState.offsetX += cutRightLeft + cutLeftRight;
    right->srState.blended = false;
    // The pair counts as uncut again, so the next overlap check limits it anew.
    right->srState.aligned = true;
    return true;
}

bool PanoramaBase::RestoreLAligned()
{
    if (status_ < 7)
        return true;
    delete result_;
    result_ = nullptr;
    const bool ok = reloadStrip(true);
    for (PanoImage* p : images_)
        p->srState.expLUTValid = false;
    // From 8 a stitch resumes at warp and blend and keeps the detail alignment.
    status_ = 8;
    return ok;
}

bool PanoramaBase::RestoreLAligned(int i)
{
    if (i < 0 || i >= int(alignedFiles_.size()) - 1 || i + 1 >= imageCount())
        return false;
    // At most one pair stays in fine-tuning, so the others leave it before pair i enters.
    for (int k = 0; k < overlapCount(); ++k)
        if (k != i && overlaps_[size_t(k)] && overlaps_[size_t(k)]->inManualFinetune())
            overlaps_[size_t(k)]->exit_manual_finetune();
    Overlap* o = overlap(i);
    if (o && o->inManualFinetune())
        return true;
    PanoImage* right = images_[size_t(i) + 1];
    if (right->srState.blended) {
        // The size is kept here, so the cut overlap and the offset stay valid and need no
        // correction.
        reloadPairHalves(i, true);
        // The tile edits show in the strip and reach the warp when editing ends.
        if (o)
            o->enter_manual_finetune();
        right->srState.blended = false;
    }
    return true;
}

bool PanoramaBase::RestoreBlended(bool keepStatus)
{
    if (status_ <= 6)
        return true;
    delete result_;
    result_ = nullptr;
    const bool ok = reloadStrip(true);
    // The status is then 9 if the strip was reloaded and unchanged if its pixels were still there;
    // the exposure flags are left alone too.
    if (keepStatus)
        return ok;
    for (PanoImage* p : images_)
        p->srState.expLUTValid = false;
    status_ = 8;
    return ok;
}

bool PanoramaBase::RestoreBlended(int i)
{
    if (i < 0 || i >= int(alignedFiles_.size()) - 1 || i + 1 >= imageCount())
        return false;
    for (int k = 0; k < overlapCount(); ++k)
        if (k != i && overlaps_[size_t(k)])
            overlaps_[size_t(k)]->exit_manual_blend();
    // Unlike the detail restore this reloads without looking at the blended flag, so blending
    // always starts from aligned pixels.
    reloadPairHalves(i, true);
    // The warped copies let the blend panel re-blend the pair whenever its zone moves.
    if (Overlap* o = overlap(i)) {
        o->enter_manual_blend();
        o->manual_overlap_blend();
    }
    return true;
}

bool PanoramaBase::RestoreExposureCorrected()
{
    if (status_ < 10)
        return true;
    delete result_;
    result_ = nullptr;
    const bool ok = reloadStrip(true);
    // The reloaded strip gets its exposure tables before the thumbnail is refreshed.
    UpdateImgLUTs(-1);
    detail::hostUpdateThumbnail();
    status_ = 10;
    return ok;
}

bool PanoramaBase::RestoreCropped()
{
    if (status_ < 10)
        return true;
    delete result_;
    result_ = nullptr;
    const bool ok = reloadStrip(true);
    status_ = 10;
    CalcCrop(config_.full360);
    return ok;
}

void PanoramaBase::reportReloadFailures(int before) const
{
    if (reloadFailures_ != before)
        detail::hostError(detail::tr("Mindestens ein Bild konnte nicht aus seiner temporären Datei neu geladen "
                                     "werden und wird leer angezeigt."),
                          detail::tr("Fehler"));
}

bool PanoramaBase::EditMode(int mode, int index)
{
    // Whatever way the mode change leaves, a failed reload is told once.
    struct Report {
        const PanoramaBase* doc;
        int before;
        ~Report() { doc->reportReloadFailures(before); }
    } report{this, reloadFailures_};
    const int n = imageCount();
    // The lower bound wins: one image in a pair mode gives hi = -1 and the result 0, which the
    // pair restore then rejects by its range check.
    const auto clampTo = [](int v, int hi) { return std::max(0, std::min(v, hi)); };
    const auto finishBackedUp = [this](int m) {
        editMode_ = m;
        detail::hostUpdateThumbnail();
        hotspots_->clear();
    };
    switch (mode) {
    case 0:
        switch (editMode_) {
        case 3:
        case 5:
            editBackup_->ExitEditBackup();
            break;
        case 4:
            // Fine-tuning ends before the backup is closed, and the current index is dropped
            // because it named a pair.
            for (Overlap* o : overlaps_)
                if (o && o->inManualFinetune())
                    o->exit_manual_finetune();
            currentIndex_ = -1;
            editBackup_->ExitEditBackup();
            break;
        case 6:
            for (Overlap* o : overlaps_)
                if (o)
                    o->exit_manual_blend();
            currentIndex_ = -1;
            editBackup_->ExitEditBackup();
            break;
        case 8:
            if (restoreCropOneLists())
                SizeUpdate();
            break;
        default:
            break;
        }
        editMode_ = 0;
        return true;
    case 1:
        // A new project (status 0) starts in image selection too.
        if (status_ > 1)
            return false;
        editMode_ = 1;
        // The project window names no image (-1): the current one stays.
        if (index >= 0 || currentIndex_ >= n)
            currentIndex_ = std::min(index >= 0 ? index : currentIndex_, n - 1);
        return true;
    case 2:
        // A multi-row document up to status 11 enters this mode without going back to the started
        // images.
        if (isMultiRow() && status_ <= 11) {
            editMode_ = 2;
            currentIndex_ = index;
        } else {
            if (isMultiRow() ? status_ > 11 : status_ >= 2)
                RestoreStarted();
            editMode_ = 2;
            currentIndex_ = isMultiRow() ? index : clampTo(index, n - 1);
        }
        hotspots_->clear();
        setAlignChanged(true);
        return true;
    case 3:
        if (status_ < 5 || n < 1)
            return false;
        // The backed-up modes share one order: restore the strip, open the backup, set the index,
        // then restore the chosen pair, which needs that index.
        RestoreGAligned();
        editMode_ = 3;
        editBackup_->InitEditBackup(3);
        currentIndex_ = isMultiRow() ? index : clampTo(index, n - 2);
        RestoreGAligned(currentIndex_);
        finishBackedUp(3);
        setAlignChanged(true);
        return true;
    case 4:
        if (status_ < 8 || n < 2 || panoMode_ == kPanoDocument)
            return false;
        RestoreLAligned();
        editMode_ = 4;
        editBackup_->InitEditBackup(4);
        currentIndex_ = isMultiRow() ? index : clampTo(index, n - 2);
        RestoreLAligned(currentIndex_);
        finishBackedUp(4);
        return true;
    case 5:
        if (status_ < 9 || n < 1)
            return false;
        RestoreExposureCorrected();
        editMode_ = 5;
        editBackup_->InitEditBackup(5);
        currentIndex_ = isMultiRow() ? index : clampTo(index, n - 1);
        finishBackedUp(5);
        return true;
    case 6:
        if (status_ < 8 || n < 2)
            return false;
        RestoreBlended(false);
        editMode_ = 6;
        editBackup_->InitEditBackup(6);
        currentIndex_ = isMultiRow() ? index : clampTo(index, n - 2);
        RestoreBlended(currentIndex_);
        finishBackedUp(6);
        return true;
    case 7:
        if (status_ < 9 || n < 1)
            return false;
        RestoreCropped();
        editMode_ = 7;
        currentIndex_ = index;
        hotspots_->clear();
        return true;
    case 8: {
        // While one image is being cropped the list has a single entry, so the index is checked
        // against the saved list: of five images, index 3 stays valid.
        const int all = cropSavedImages_.empty() ? n : int(cropSavedImages_.size());
        if (status_ > 1 || index < 0 || index >= all)
            return false;
        // Only the image to crop stays in the lists until mode 0 brings the
        // full lists back; entering again first takes the full lists back.
        restoreCropOneLists();
        cropSavedImages_ = images_;
        cropSavedThumbs_ = thumbnails_;
        images_.assign(1, cropSavedImages_[size_t(index)]);
        thumbnails_.clear();
        if (size_t(index) < cropSavedThumbs_.size())
            thumbnails_.push_back(cropSavedThumbs_[size_t(index)]);
        const double w = images_[0]->width, h = images_[0]->height;
        // The frame starts 10 pixels inside the image. A width of 20 leaves no room for that (20 -
        // 10 <= 10), so it runs from 0 to 19 instead.
        double x0 = 10, x1 = w - 10, y0 = 10, y1 = h - 10;
        if (w - 10 <= 10) {
            x0 = 0;
            x1 = w - 1;
        }
        if (h - 10 <= 10) {
            y0 = 0;
            y1 = h - 1;
        }
        // The corners run from top left over top right and bottom right to bottom left.
        crop_ = {x0, y0, x1, y0, x1, y1, x0, y1};
        editMode_ = 8;
        currentIndex_ = index;
        return true;
    }
    case 9:
        if (status_ < 10)
            return false;
        editMode_ = 9;
        currentIndex_ = index;
        return true;
    case 11:
        if (n < 1 || !isMultiRow())
            return false;
        // This mode has no status check of its own; below 10 the restore returns at once and
        // changes nothing.
        RestoreExposureCorrected();
        editMode_ = 11;
        editBackup_->InitEditBackup(11);
        currentIndex_ = -1;
        finishBackedUp(11);
        setAlignChanged(true);
        return true;
    case 12:
        if (status_ < 9 || n < 1)
            return false;
        RestoreCropped();
        editMode_ = 12;
        editBackup_->InitEditBackup(12);
        currentIndex_ = index;
        finishBackedUp(12);
        return true;
    default: // 10 (none), above 12, and negative modes change nothing
        return true;
    }
}

// Moves the running edit mode to another pair or image without leaving it. The index is not
// clamped: in the pair modes the restore rejects one out of range. Exposure editing needs only the
// new index, because its whole strip was restored on entry.
bool PanoramaBase::EditOV(int i)
{
    struct Report {
        const PanoramaBase* doc;
        int before;
        ~Report() { doc->reportReloadFailures(before); }
    } report{this, reloadFailures_};
    if (editMode_ == 0)
        return false;
    currentIndex_ = i;
    switch (editMode_) {
    case 3:
        RestoreGAligned(i);
        return true;
    case 4:
        RestoreLAligned(i);
        return true;
    case 6:
        RestoreBlended(i);
        return true;
    case 5:
        return true;
    default:
        return false;
    }
}

} // namespace orx
