#pragma once
// Restore-point companions of a document: the edit backup of the tool
// window's edit modes and the full-size re-warp source of the final render.
// Both hold pointers into their document, which owns and outlives them.

#include "core/image/image_records.h"
#include "core/registration/single_row/overlap.h"
#include "core/sourceimage/base_image.h"

#include <cstdint>

#include <vector>

namespace orx {

class LayerImages;
class PanoImage;
class PanoramaBase;

// One saved entry of the edit backup: a working image (modes 3, 5, 11) or an
// overlap (modes 4, 6). Each mode fills only its own fields.
struct _EditBackStrct {
    int32_t overlapWidth = 0; // srState.offsetX: overlap with the left neighbour
    int32_t vertOffset = 0;   // srState.offsetY
    _ImageOrientation orientation;
    double plane[8] = {}; // the plane block of BaseImage
    std::vector<_tileoffset> tiles; // fine-tuning tiles of an overlap
    int32_t blendStart = 0;
    int32_t blendEnd = 0;
    int32_t brightness[2] = {}; // first two int32 of the image's levels settings
};

// Snapshot of what an edit mode may change, so that the tool window's reset
// button can put it back. reset keeps the records, so it can be repeated.
class EditBackup {
public:
    EditBackup(std::vector<PanoImage*>* images, std::vector<Overlap*>* overlaps, double* expBrightness,
               double* expAmount, bool* autoMatch, bool* autoCorrect, int* currentIndex,
               std::vector<_TmpImgFile>* alignedFiles, bool* adaptiveBlending, PanoramaBase* doc)
        : images(images), overlaps(overlaps), expBrightness(expBrightness), expAmount(expAmount),
          autoMatch(autoMatch), autoCorrect(autoCorrect), currentIndex(currentIndex), alignedFiles(alignedFiles),
          adaptiveBlending(adaptiveBlending), doc(doc)
    {
    }
    EditBackup(const EditBackup&) = delete;
    EditBackup& operator=(const EditBackup&) = delete;
    ~EditBackup() { clear(); }

    // Replaces the snapshot by the values that mode can change; modes without
    // a snapshot only set the backup mode.
    void InitEditBackup(int mode);
    // Writes the snapshot of the backup mode back; entries beyond the shorter
    // of the record list and the current list are left as they are.
    void reset();
    void ExitEditBackup();
    void clear();
    // Same length and every pair of tiles equal in all six fields.
    static bool equal(const std::vector<_tileoffset>& a, const std::vector<_tileoffset>& b);
    int backupMode() const { return mode_; }
    int recordCount() const { return int(records_.size()); }

    std::vector<PanoImage*>* images;
    std::vector<Overlap*>* overlaps;
    double* expBrightness;
    double* expAmount;
    bool* autoMatch;
    bool* autoCorrect;
    int* currentIndex;
    std::vector<_TmpImgFile>* alignedFiles;
    bool* adaptiveBlending;
    PanoramaBase* doc;

private:
    std::vector<_EditBackStrct*> records_;
    LayerImages* savedLayers_ = nullptr; // owned copy (mode 12)
    double savedBrightness_ = 0.0;
    double savedAmount_ = 0.0;
    bool savedAutoMatch_ = false;
    bool savedAutoCorrect_ = false;
    bool savedAdaptive_ = false;
    int mode_ = 0;
};

} // namespace orx
