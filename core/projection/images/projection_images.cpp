// Layout of the projection engine for a list of source images.

#include "core/projection/clipping.h"
#include "core/projection/projection_engine.h"
#include "core/sourceimage/pano_image.h"

namespace orx::OxRenderer {

void Projection::update(std::vector<PanoImage*>& images, int width, int height, const mappingTransform& target,
                        const mappingTransform& targetInverse, const tmatrix4x4& rotation, bool)
{
    layOut(unsigned(images.size()), width, height);
    _trect whole{0, 0, width_, height_};
    std::vector<_t2DR> outline;
    for (size_t i = 0; i < images.size(); ++i) {
        const PanoImage* image = images[i];
        // A missing image keeps its default Mapper and covers nothing.
        if (!image)
            continue;
        const double d = image->planeDistance();
        const mappingTransform forward = image->getMapping(rotation, d, true);
        mappers_[i] = Mapper(true, image->getInverseMapping(0.0, true), targetInverse);
        image->getOutlineSamples(Clipping::samplesPerSide, outline);
        Clipping(forward, target, false).boundingBox(outline, whole, covered_[i], nullptr);
    }
}

} // namespace orx::OxRenderer
