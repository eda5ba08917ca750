/*
 * Takes a snapshot of what an edit mode can change and writes it back on request. InitEditBackup
 * stores one record per image or overlap, or a copy of the layers, along with the document-wide
 * switches of that mode. reset matches records to the current lists by index, so the lists must
 * keep their order between the two calls. Values are read and written through pointers into the
 * document, and in modes 4 and 6 putting them back also sets off reloading, warping or blending.
 */
#include "core/document/edit_backup.h"

#include "core/document/panorama_base.h"
#include "core/project/layers/layer_images.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstring>

namespace orx {

namespace {

void saveGeometry(_EditBackStrct* r, const PanoImage* p)
{
    r->orientation = p->orientation;
    // Copies the block as raw memory, 8 doubles or 64 bytes, so planeBlock must point to at least
    // that many contiguous doubles in the order loadGeometry expects.
    std::memcpy(r->plane, p->planeBlock(), sizeof r->plane);
}

void loadGeometry(const _EditBackStrct* r, PanoImage* p)
{
    p->orientation = r->orientation;
    std::memcpy(p->planeBlock(), r->plane, sizeof r->plane);
}

} // namespace

bool EditBackup::equal(const std::vector<_tileoffset>& a, const std::vector<_tileoffset>& b)
{
    // Besides being a quick exit, this keeps b[i] in range in the loop below, which counts by the
    // size of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const _tileoffset &x = a[i], &y = b[i];
        if (x.rect.left != y.rect.left || x.rect.top != y.rect.top || x.rect.right != y.rect.right ||
            x.rect.bottom != y.rect.bottom || x.offset.x != y.offset.x || x.offset.y != y.offset.y)
            return false;
    }
    return true;
}

// Leaves the mode and the saved switches alone. After clear by itself, a reset in mode 5 would
// still write the four exposure settings back; ExitEditBackup also sets the mode to 0, which makes
// reset do nothing.
void EditBackup::clear()
{
    for (_EditBackStrct* r : records_)
        delete r;
    records_.clear();
    delete savedLayers_;
    savedLayers_ = nullptr;
}

void EditBackup::ExitEditBackup()
{
    clear();
    mode_ = 0;
}

void EditBackup::InitEditBackup(int mode)
{
    // Old records must go first, because new ones are appended and reset takes record i as
    // belonging to entry i.
    clear();
    switch (mode) {
    case 3:
    case 11:
        for (PanoImage* p : *images) {
            auto* r = new _EditBackStrct();
            // Mode 11 shares the geometry records but leaves the offsets at 0, and reset
            // accordingly does not write them back in that mode.
            if (mode == 3) {
                r->overlapWidth = p->srState.offsetX;
                r->vertOffset = p->srState.offsetY;
            }
            saveGeometry(r, p);
            records_.push_back(r);
        }
        break;
    case 5:
        savedBrightness_ = *expBrightness;
        savedAmount_ = *expAmount;
        savedAutoMatch_ = *autoMatch;
        savedAutoCorrect_ = *autoCorrect;
        for (PanoImage* p : *images) {
            auto* r = new _EditBackStrct();
            r->brightness[0] = p->expMatch.brightness;
            r->brightness[1] = p->expMatch.matchAmount;
            records_.push_back(r);
        }
        break;
    case 4:
        for (Overlap* o : *overlaps) {
            auto* r = new _EditBackStrct();
            r->tiles = o->tiles;
            records_.push_back(r);
        }
        break;
    case 6:
        savedAdaptive_ = *adaptiveBlending;
        for (Overlap* o : *overlaps) {
            auto* r = new _EditBackStrct();
            r->blendStart = o->blendStart;
            r->blendEnd = o->blendEnd;
            records_.push_back(r);
        }
        break;
    case 12:
        savedLayers_ = new LayerImages(doc->layers());
        break;
    default:
        break;
    }
    mode_ = mode;
}

void EditBackup::reset()
{
    // Stops at the shorter list: with 5 records and 4 images, only entries 0 to 3 are restored.
    const size_t n = std::min(records_.size(), images->size());
    switch (mode_) {
    case 3:
        for (size_t i = 0; i < n; ++i) {
            PanoImage* p = (*images)[i];
            p->srState.offsetX = records_[i]->overlapWidth;
            p->srState.offsetY = records_[i]->vertOffset;
            loadGeometry(records_[i], p);
        }
        break;
    case 11:
        for (size_t i = 0; i < n; ++i)
            loadGeometry(records_[i], (*images)[i]);
        break;
    case 5:
        *expBrightness = savedBrightness_;
        *expAmount = savedAmount_;
        *autoMatch = savedAutoMatch_;
        *autoCorrect = savedAutoCorrect_;
        for (size_t i = 0; i < n; ++i) {
            (*images)[i]->expMatch.brightness = records_[i]->brightness[0];
            (*images)[i]->expMatch.matchAmount = records_[i]->brightness[1];
        }
        break;
    case 4: {
        const size_t m = std::min(records_.size(), overlaps->size());
        for (size_t i = 0; i < m; ++i) {
            Overlap* o = (*overlaps)[i];
            // Only overlaps whose tiles were changed (and the current one)
            // are re-warped.
            if (int(i) != *currentIndex && equal(o->tiles, records_[i]->tiles))
                continue;
            o->tiles = records_[i]->tiles;
            if (i + 1 < images->size())
                (*images)[i + 1]->srState.blended = false;
            // Overlap i lies between images i and i + 1, so overlap 2 needs the right half of
            // image 2 and the left half of image 3. Both are reloaded from the aligned files
            // before Warp runs; without a file for the right-hand image the reload is skipped.
            if (i + 1 < images->size() && i + 1 < alignedFiles->size()) {
                (*images)[i]->Reload_right_half((*alignedFiles)[i], true);
                (*images)[i + 1]->Reload_left_half((*alignedFiles)[i + 1], true);
            }
            o->Warp(false);
        }
        break;
    }
    case 6: {
        const size_t m = std::min(records_.size(), overlaps->size());
        // A changed switch affects the whole strip, so the ranges are put back and everything is
        // blended again. With the switch unchanged, only the loop further down has work to do.
        if (*adaptiveBlending != savedAdaptive_) {
            *adaptiveBlending = savedAdaptive_;
            for (size_t i = 0; i < m; ++i)
                (*overlaps)[i]->setBlendRange(records_[i]->blendStart, records_[i]->blendEnd);
            // Releasing the first image's pixels makes the restore reload and
            // re-blend the whole strip with the restored switch.
            if (!images->empty() && (*images)[0]->hasStorage())
                (*images)[0]->freeMemory();
            // The argument type selects the overload: false means the whole strip with its
            // keepStatus flag, while the int on the next line means the single pair at the current
            // index. Passing 0 here would restore pair 0 instead.
            doc->RestoreBlended(false);
            doc->RestoreBlended(*currentIndex);
        }
        for (size_t i = 0; i < m; ++i) {
            Overlap* o = (*overlaps)[i];
            // Calls setBlendRange only where a value differs, so overlaps already carrying their
            // saved range are left alone.
            if (o->isAdaptiveBlending() &&
                (o->blendStart != records_[i]->blendStart || o->blendEnd != records_[i]->blendEnd))
                o->setBlendRange(records_[i]->blendStart, records_[i]->blendEnd);
        }
        break;
    }
    case 12:
        if (doc->layers() && savedLayers_) {
            *currentIndex = -1;
            // replaceLayers takes ownership of what it is given, so it gets a fresh copy. Handing
            // over savedLayers_ itself would leave two owners of one object and nothing for a
            // second reset.
            doc->replaceLayers(new LayerImages(savedLayers_));
        }
        break;
    default:
        break;
    }
}

} // namespace orx
