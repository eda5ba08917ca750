#pragma once
// The image data of a web-viewer package: a pyramid of JPEG tiles (of the
// flat panorama or of the six faces of a cube around the viewer), a preview,
// optional fallback images for viewers without tiles, and the XML `image`
// element, appended to the package's XML file that the viewer library has
// started. The file names, digit widths and element layout are the ones the
// viewer reads.
//
// Angles are degrees unless named otherwise; vTop and vBottom are the upper
// and lower edge, negative above the horizon. Sources: kind 0 an
// orx::PanoImage (rows from its row table), kind 1 an
// OxRenderer::DiskStreamImage; they are only read. Every image created here
// is a disk-streamed image of pixel type 2, so the disk-stream manager must be
// running. GUI thread only: an export changes the process's working folder
// and LC_CTYPE for its duration and restores both.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orx {

class PanoramaTransform;
namespace OxRenderer {
class DiskStreamImage;
}

struct TileLevel {
    int32_t tileSize = 0;
    int32_t width = 0, height = 0;
    int32_t tilesAcross = 0, tilesDown = 0;
    int32_t faceSize = 0;
};

using TileRowGetter = unsigned char* (*)(void* image, int row);
using TileRowRelease = void (*)(void* image, int row);

// Rows of an orx::PanoImage; the release does nothing.
unsigned char* getPanoImgLine(void* image, int row);
void unlockPanoImgLine(void* image, int row);
// Wide text to UTF-8 for the XML.
std::string FileToUtf8(const std::wstring& text);

// Progress of the running export, reported as setProgress(cur_tiles, totaltiles).
extern int totaltiles;
extern int cur_tiles;
extern int fb_cubic_prev_size;

class ttiledImageExport {
public:
    static int cubic_prev_size;

    // 1 when the element and every image were written; 0 for a null image,
    // an XML file that cannot be opened (old tiles are then kept), or any
    // tile, preview or fallback image that could not be written (the rest
    // is still written, so the package stays as complete as it can be).
    // type: 1 cube faces, 2 flat tiles. colourTransform: a working-to-sRGB
    // transform or null.
    static int exportTiledImage(void* image, int kind, const wchar_t* xmlPath, int width, int height,
                                int cylindrical, int type, int quality, double hfov, double vTop, double vBottom,
                                int spherical, bool fallback, void* colourTransform);

    // Fills levels (level 1, the full size, first) and returns the total
    // number of tiles over all levels.
    static int createLevels(std::vector<TileLevel>* levels, int width, int height, bool cube, double hfov);

    static int writeLevelTiles(int type, const std::wstring& pattern, TileLevel level, int levelIndex, int levelCount,
                               int quality, double hfov, double vTop, double vBottom, int spherical,
                               OxRenderer::DiskStreamImage** previews, void* source, int kind, void* colourTransform);
    static int writeTilesFlat(const std::wstring& pattern, int tileSize, void* source, int kind, int quality,
                              int level, void* colourTransform);
    static int writeTilesCubeface(const std::wstring& pattern, int tileSize, PanoramaTransform* view, int quality,
                                  int level, const std::wstring& face, void* colourTransform, int faceType,
                                  double hfov, double vTop, double vBottom);
    // Whether the cube-face tile with the given rectangle (face units 0..1)
    // shows any part of the panorama.
    static bool cubeTileWanted(int faceType, double left, double top, double right, double bottom, double hfov,
                               double vTop, double vBottom);

    static int renderAndWriteFace(PanoramaTransform* view, double pan, double tilt, double hfov, int size,
                                  const std::wstring& path, int quality, OxRenderer::DiskStreamImage** preview,
                                  int previewSize, void* colourTransform);
    static int exportFallbackImage(OxRenderer::DiskStreamImage* image, std::FILE* xml, double hfov, double vTop,
                                   double vBottom, int spherical, const std::wstring& base, int quality,
                                   const std::wstring& srcPrefix, bool cylindrical, void* colourTransform);
    static int exportFallbackImageCylindrical(OxRenderer::DiskStreamImage* image, std::FILE* xml, double hfov,
                                              double vTop, double vBottom, const std::wstring& base, int quality,
                                              const std::wstring& srcPrefix, void* colourTransform);
    // A new cylindrical copy of an equirectangular image; null when |vTop|
    // or |vBottom| exceeds 70 degrees.
    static OxRenderer::DiskStreamImage* convertSphereToCylImg(OxRenderer::DiskStreamImage* image, double hfov,
                                                              double vTop, double vBottom);

    // Writes the width x height part of source from (xOffset, yOffset) as an
    // RGB JPEG of 72 dpi; 1 on success.
    static int writeJpeg(const char* utf8Path, int width, int height, int quality, void* source,
                         TileRowGetter getLine, TileRowRelease unlockLine, int pixelType, int xOffset, int yOffset,
                         void* colourTransform);

    static void deleteJPGFilesInDirectory(const std::wstring& folder);
    static std::wstring removePath(const std::wstring& path);
    static std::wstring changeFileType(const std::wstring& name, const std::wstring& extension);
    // Corner directions (x, y, z) of a face rectangle: top-left, bottom-left,
    // top-right, bottom-right.
    static void initVertices(double corners[4][3], double left, double top, double right, double bottom,
                             int faceType);
};

} // namespace orx
