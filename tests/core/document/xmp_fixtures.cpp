/*
 * Fills a synthetic image in memory and hands it, with the optional packet, to the bound format
 * module, which writes the file.
 */
#include "tests/core/document/xmp_fixtures.h"

#include "tests/core/document/doc_fixtures.h"
#include "tests/io/image_fixtures.h"

namespace orx::test {

bool writeImageWithXmp(const std::string& path, int w, int h, bool jpeg, const std::string& xmp)
{
    if (!bindFormats())
        return false;
    TestImage img = TestImage::synthetic(w, h, false, 5);
    for (size_t i = 3; i < img.pixels.size(); i += 4)
        img.pixels[i] = 0; // opaque
    orx::_SimpleImage src = img.source();
    // A null packet pointer, not an empty string, stands for an image without metadata.
    return Formats->saveLines(&src, nullptr, path.c_str(), jpeg ? Formats->jpegId : Formats->tiffId,
                              xmp.empty() ? nullptr : xmp.c_str(), nullptr, 0, 72.0);
}

} // namespace orx::test
