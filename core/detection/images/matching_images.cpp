/*
 * Fills matching records from source images, pointing at their features and pixel rows and copying
 * the sizes and crop circle; the list forms give one record per entry, in order.
 */
#include "core/detection/images/matching_images.h"

#include "core/sourceimage/pano_image.h"

namespace orx::OxMatching {

MatchingImage matchingImageOf(BaseImage& image)
{
    MatchingImage m;
    m.features = &image.features;
    m.width = image.width;
    m.height = image.height;
    m.hfov = image.orientation.hfov;
    m.planeDistance = image.planeDistance();
    m.cropCentreX = image.crop.centreX;
    m.cropCentreY = image.crop.centreY;
    m.cropRadius = image.crop.radius;
    // The sky test reads B, G, R, T words; other layouts are not handed on.
    if (image.rows && (image.pixelType == PT_BGRA8 || image.pixelType == PT_BGRA16)) {
        m.rows = image.rows;
        m.bytesPerPixel = image.bytesPerPixel;
    }
    return m;
}

std::vector<MatchingImage> matchingImagesOf(const std::vector<BaseImage*>& images)
{
    std::vector<MatchingImage> out;
    out.reserve(images.size());
    for (BaseImage* im : images)
        out.push_back(im ? matchingImageOf(*im) : MatchingImage{});
    return out;
}

std::vector<MatchingImage> matchingImagesOf(const std::vector<PanoImage*>& images)
{
    // The pointers are copied because a vector of derived pointers does not convert to one of base
    // pointers. The temporary list may die here, as the records borrow from the images alone.
    return matchingImagesOf(std::vector<BaseImage*>(images.begin(), images.end()));
}

} // namespace orx::OxMatching
