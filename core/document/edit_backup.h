#pragma once
// Restore-point companions of a document: the edit backup of the tool
// window's edit modes and the full-size re-warp source of the final render.
// Both hold pointers into their document, which owns and outlives them.

#include "core/image/source/image_records.h"

#include <vector>

namespace orx {

class Overlap;
class PanoImage;
class PanoramaBase;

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
};

class PanoramaRecalc {
public:
    explicit PanoramaRecalc(PanoramaBase* doc) : doc(doc) {}
    PanoramaBase* doc;
};

} // namespace orx
