#pragma once
// Writes generated images that carry a given XMP packet, through the format
// modules of the build. Kept apart from the document's headers like
// doc_fixtures.h.

#include <string>

namespace orx::test {

// A generated w x h 8-bit image as JPEG (jpeg) or TIFF with the packet xmp
// (none when empty); false when it cannot be written.
bool writeImageWithXmp(const std::string& path, int w, int h, bool jpeg, const std::string& xmp);

} // namespace orx::test
