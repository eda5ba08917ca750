/*
 * Works out how many neighbouring pairs a strip has and where one pair overlaps, reading the
 * images' srState afresh on each call, so callers loop below the count and pass the index on.
 */
#include "core/preview/strip_geometry.h"

#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>

namespace orx {

int stripPairCount(PanoramaBase* doc)
{
    return doc ? std::max(0, std::min(doc->overlapCount(), doc->imageCount() - 1)) : 0;
}

_trect stripOverlapBox(PanoramaBase* doc, int i)
{
    const PanoImage* L = doc->image(i);
    const PanoImage* R = doc->image(i + 1);
    const _SRImgState& l = L->srState;
    const _SRImgState& r = R->srState;
    return {r.posX, std::max(l.posY, r.posY), r.posX + r.offsetX,
            std::min(l.posY + L->height, r.posY + R->height)};
}

} // namespace orx
