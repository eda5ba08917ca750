#pragma once
// Fixtures of the viewer-export tests: a fake program folder with the
// viewer's files, a tiled writer that behaves like the program's (tiles
// folder beside the XML, image element appended), and progress counters.

#include "viewerexport/applet_config.h"
#include "viewerexport/export_record.h"

#include <filesystem>
#include <string>

namespace orx::test {

struct ProgressCalls {
    int shows = 0;
    int lastShowFlag = -1;
    int closes = 0;
};
extern ProgressCalls progressCalls;

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& w);

// The bytes of a small PNG (distinct per seed), for the pictures a package
// copies: they must be images.
std::string pngBytes(unsigned seed = 0);

// Writes the five viewer files into folder/OrravixViewer (all but the names
// in `skip`).
void makeProgramFolder(const std::filesystem::path& folder, const std::string& skip = "");

// Record owning its path buffers, wired to the fake callbacks.
struct RecordFixture {
    explicit RecordFixture(const std::filesystem::path& programFolder);
    _VXQTVRRecord record;
    wchar_t path[kVXPathChars] = {};
    wchar_t htmlPath[kVXPathChars] = {};
    std::wstring program;
    int dummyImage = 0;
};

// Tiled writer: 0 for a null image or when the tiles folder cannot be made.
int fakeWriteTiledImageData(void* image, int imageKind, wchar_t* xmlPath, int width, int height, int cylindrical,
                            int tileType, int jpegQuality, double panRange, double minTilt, double maxTilt,
                            int spherical, int fallback, void* colorManagement);
// The arguments of the last call of the fake writer.
struct TiledCall {
    int calls = 0;
    int width = 0, height = 0, cylindrical = 0, tileType = 0, quality = 0, spherical = 0, fallback = 0;
    double panRange = 0, minTilt = 0, maxTilt = 0;
};
extern TiledCall tiledCall;

// Resets the library's globals to the defaults for a fresh test.
void resetViewerGlobals(_VXQTVRRecord* record);

} // namespace orx::test
