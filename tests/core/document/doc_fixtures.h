#pragma once
// Fixtures of the document tests: the image-format registry over the modules
// of the build, generated JPEG and TIFF files (optionally with EXIF focal
// length, capture date and orientation), and a host table whose progress,
// message and temporary-folder slots the test controls. Kept free of the
// registry's headers so that the tests can include the document's.

#include <functional>
#include <string>
#include <vector>

namespace orx {
class PanoImage;
}

namespace orx::test {

struct ExifSpec {
    double focalMm = 0.0;  // 0: no focal-length tag
    std::string date;      // "" : no capture date
    int orientation = 0;   // 0: no orientation tag
    bool gps = false;      // 48 deg 8' 30" N
};

// Binds the registry (global Formats) once; false when the modules are missing.
bool bindFormats();
// Replaces the global Formats by a registry that hands every failed save to
// showError (title, text), as the program's does; false when the modules are
// missing. The caller deletes Formats when done.
bool bindReportingFormats(std::function<void(const std::wstring&, const std::wstring&)> showError);
int jpegFormatId();
int tiffFormatId();
// A generated w x h photograph; false when it cannot be written.
bool writeJpeg(const std::string& path, int w, int h, const ExifSpec& exif = {}, unsigned seed = 1);
bool writeTiff(const std::string& path, int w, int h, bool sixteen);
// An 8-bit image (B, G, R, T) as a TIFF file, losslessly.
bool writeTiffOf(const std::string& path, PanoImage& image);

// The nine photographs of the ring folder (P1060369..377.JPG) reduced to
// 640 x 480 JPEG files in outFolder, their paths in order; empty when one
// cannot be read or written. Needs the registry bound (bindFormats).
std::vector<std::string> reducedRingPhotos(const std::string& ringFolder, const std::string& outFolder);

// Host table: temporary folder, process id, recorded messages.
struct HostRecorder {
    std::vector<std::wstring> errors;
    std::vector<std::wstring> statuses;
    int thumbnailUpdates = 0;
    bool cancelAfterFirst = false;
    int cancelPolls = 0;
};
void installHost(const std::string& tempFolder, long long processId, HostRecorder* rec);

} // namespace orx::test
