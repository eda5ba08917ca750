#include "core/document/edit_backup.h"

#include "core/document/panorama_base.h"
#include "core/image/source/pano_image.h"

#include <algorithm>
#include <cstring>

namespace orx {

namespace {

void saveGeometry(_EditBackStrct* r, const PanoImage* p)
{
    r->orientation = p->orientation;
    std::memcpy(r->plane, p->planeBlock(), sizeof r->plane);
}

void loadGeometry(const _EditBackStrct* r, PanoImage* p)
{
    p->orientation = r->orientation;
    std::memcpy(p->planeBlock(), r->plane, sizeof r->plane);
}

} // namespace

void EditBackup::clear()
{
    for (_EditBackStrct* r : records_)
        delete r;
    records_.clear();
}

void EditBackup::ExitEditBackup()
{
    clear();
    mode_ = 0;
}

void EditBackup::InitEditBackup(int mode)
{
    clear();
    switch (mode) {
    case 3:
    case 11:
        for (PanoImage* p : *images) {
            auto* r = new _EditBackStrct();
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
    case 6:
        // The overlaps' blend ranges belong to the overlap objects of the
        // stitch; only the document's switch is kept here.
        savedAdaptive_ = *adaptiveBlending;
        break;
    default:
        break;
    }
    mode_ = mode;
}

void EditBackup::reset()
{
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
    case 6:
        if (*adaptiveBlending != savedAdaptive_) {
            *adaptiveBlending = savedAdaptive_;
            // Releasing the first image's pixels makes the restore reload and
            // re-blend the whole strip with the restored switch.
            if (!images->empty() && (*images)[0]->hasStorage())
                (*images)[0]->freeMemory();
            doc->RestoreBlended(false);
            doc->RestoreBlended(*currentIndex);
        }
        break;
    default:
        break;
    }
}

} // namespace orx
