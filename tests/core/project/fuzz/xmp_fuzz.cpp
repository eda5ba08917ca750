// Feeds arbitrary text to the XMP panorama-properties parser.

#include "core/document/panorama_base.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static orx::PanoramaBase doc(L"fuzz", 1);
    double minPan = 0, maxPan = 0, minTilt = 0, maxTilt = 0;
    int projection = -1;
    if (doc.parseXMPPanoProperties(std::string(reinterpret_cast<const char*>(data), size), &minPan, &maxPan,
                                   &minTilt, &maxTilt, &projection)) {
        // Answers are finite and in range, or the parser must say false.
        if (!(std::isfinite(minPan) && std::isfinite(maxPan) && minPan >= 0 && maxPan <= 360 && minTilt >= -90 &&
              maxTilt <= 90 && (projection == 0 || projection == 1)))
            std::abort();
    }
    return 0;
}
