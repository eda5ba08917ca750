/*
 * Cuts a panorama into JPEG tiles at several resolutions and appends an XML image element that
 * describes them. exportTiledImage drives the run: createLevels plans the sizes, each level is
 * scaled from the one before, and writeLevelTiles writes it either as a flat grid or as cube faces
 * rendered through PanoramaTransform. JPEG output goes through writeJpeg, which pulls rows through
 * a getter and release pair, so in-memory and disk-backed images share one path. An optional
 * fallback set is built from one reduced level. Progress counters and preview sizes are
 * process-wide, so two exports running at once would disturb each other.
 */
#include "io/tiles/tiled_image_export.h"

#include "app/shell/host/pano_interface.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/pixel_types.h"
#include "core/projection/images/panorama_transform.h"
#include "core/sourceimage/base_image.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "shared/file_utils.h"
#include "shared/xml_text.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <cwchar>
#include <memory>

namespace orx {

using OxRenderer::DiskStreamImage;

// exportTiledImage sets both counters before the first tile. The tile writers advance cur_tiles
// even for a cube tile they skip or fail to write, so progress moves with the loops and not with
// the number of files.
int totaltiles = 0;
int cur_tiles = 0;
// Edge length in pixels of one face in the fallback preview, a strip of six faces, so 80 gives a
// 480 x 80 image. The static member below does the same for the main cube preview and is set back
// to 200 at the start of each export.
int fb_cubic_prev_size = 80;
int ttiledImageExport::cubic_prev_size = 200;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// tan(pi/4) as a double.
constexpr double kTanQuarter = 0.9999999999999999;

// Kind 0 means PanoImage and any other value means DiskStreamImage. The pointer must be cast to
// its concrete class first, since a void pointer cast straight to the base would be wrong if the
// base part did not sit at the start of the object. A null image gives null.
const tbaseImageProperties* props(void* image, int kind)
{
    if (!image)
        return nullptr;
    if (kind == 0)
        return static_cast<PanoImage*>(image);
    return static_cast<DiskStreamImage*>(image);
}

// The flag given to getLine tells reading (true) from writing (false). Each fetched line is paired
// with an unlockLine on the same row.
unsigned char* dsRead(void* image, int row) { return static_cast<DiskStreamImage*>(image)->getLine(row, true); }
unsigned char* dsWrite(void* image, int row) { return static_cast<DiskStreamImage*>(image)->getLine(row, false); }
void dsUnlock(void* image, int row) { static_cast<DiskStreamImage*>(image)->unlockLine(row); }

// A getter and a release function must be picked with the same kind, because each casts the void
// pointer to its own class.
TileRowGetter readerOf(int kind) { return kind == 0 ? getPanoImgLine : dsRead; }
TileRowRelease releaseOf(int kind) { return kind == 0 ? unlockPanoImgLine : dsUnlock; }

// The callback is optional, and the total is raised to at least 1 so that a receiver dividing by
// it never meets zero.
void report()
{
    if (PanoInterface && PanoInterface->setProgress)
        PanoInterface->setProgress(cur_tiles, std::max(1, totaltiles));
}

// Sizes below 1 are raised to 1, so a height that rounds down to nothing while scaling still gives
// a usable image. The caller owns the result. A fill of 0x00FFFFFF is white with zero alpha.
DiskStreamImage* newImage(int width, int height, unsigned long long fill = 0)
{
    return new DiskStreamImage(std::max(1, width), std::max(1, height), PT_BGRA8, fill, 4);
}

// Source bytes per channel of a four-channel reading (1 or 2).
int channelBytes(const tbaseImageProperties* p) { return p->bytesPerPixel >= 8 ? 2 : 1; }

// A new image of width x height scaled from source.
DiskStreamImage* scaled(void* source, int kind, int width, int height)
{
    const tbaseImageProperties* p = props(source, kind);
    DiskStreamImage* dst = newImage(width, height);
    // The target size is read back from dst because newImage may have raised it above the
    // requested width or height.
    BaseImage::getScaled(source, dst, p->width, p->height, dst->width, dst->height, 4, channelBytes(p), 1, 1, false,
                         nullptr, readerOf(kind), dsWrite, releaseOf(kind), dsUnlock);
    return dst;
}

// Copies a w x h image into strip at column x0.
void blit(DiskStreamImage* strip, DiskStreamImage* part, int x0)
{
    const int h = std::min(strip->height, part->height);
    const int w = std::min(part->width, strip->width - x0);
    for (int y = 0; y < h; ++y) {
        unsigned char* d = strip->getLine(y, false);
        const unsigned char* s = part->getLine(y, true);
        // The width goes negative when x0 lies past the right edge of the strip. Without the clamp
        // to zero it would turn into a huge unsigned byte count.
        std::memcpy(d + size_t(x0) * 4, s, size_t(std::max(0, w)) * 4);
        part->unlockLine(y);
        strip->unlockLine(y);
    }
}

std::string utf8Path(const std::wstring& path) { return FileToUtf8(path); }

int writeWhole(DiskStreamImage* image, const std::wstring& path, int quality, void* colour)
{
    return ttiledImageExport::writeJpeg(utf8Path(path).c_str(), image->width, image->height, quality, image, dsRead,
                                        dsUnlock, image->pixelType, 0, 0, colour);
}

// The text becomes UTF-8 before it is escaped, so callers can print the result straight into the
// XML with %s.
std::string xmlText(const std::wstring& text) { return orx::xmlEscaped(FileToUtf8(text)); }

// A printf pattern must not take a "%" of the file name for a conversion.
std::wstring literal(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        out += c;
        // A folder named "50%" enters the pattern as "50%%", and swprintf in fill turns it back
        // into a single sign.
        if (c == L'%')
            out += L'%';
    }
    return out;
}

// The pattern and the face argument must agree: with a face it holds level, letter, row and
// column, without one just the three numbers. Level 2, face f, row 1, column 3 ends in
// "_t_2f_1_3.jpg". A name that does not fit the buffer gives an empty string, which writeJpeg then
// fails to open, so the tile counts as failed.
std::wstring fill(const std::wstring& pattern, int level, const wchar_t* face, int row, int col)
{
    wchar_t buf[4096];
    const int n = face ? std::swprintf(buf, 4096, pattern.c_str(), level, face, row, col)
                       : std::swprintf(buf, 4096, pattern.c_str(), level, row, col);
    return n < 0 ? std::wstring() : std::wstring(buf, size_t(n));
}

// The type number selects the geometry in initVertices and the visibility tests, while slot is the
// position in the preview strip. The two agree for all six entries, but the table order differs
// from both.
struct Face {
    const wchar_t* letter;
    int type;
    double pan, tilt;
    int slot;
};
// In the order the tiles are written and the XML lists them.
const Face kFaces[6] = {{L"f", 1, 0, 0, 1},   {L"b", 3, 180, 0, 3}, {L"l", 0, 270, 0, 0},
                        {L"r", 2, 90, 0, 2},  {L"u", 4, 0, -90, 4}, {L"d", 5, 0, 90, 5}};

// Coarse test in degrees that spares a whole face its tile loop. The picture starts at yaw 0, the
// middle of the front face, and runs right to hfov, so the right face begins at 45, the back at
// 135 and the left at 225. The front face therefore needs no yaw test.
bool faceHasTiles(int type, double hfov, double vTop, double vBottom)
{
    const bool belt = vBottom >= -45 && vTop <= 45;
    switch (type) {
    case 1: return belt;
    case 3: return hfov >= 135 && belt;
    case 0: return hfov >= 225 && belt;
    case 2: return hfov >= 45 && belt;
    // Negative pitch is upward. The corners of the top face reach down to 35.264 degrees above the
    // horizon, the arctangent of 1 over the square root of 2, so a picture that stops lower cannot
    // touch it.
    case 4: return vTop <= -35.264;
    case 5: return vBottom >= 35.264;
    default: return false;
    }
}

void angles(const double v[3], double* yaw, double* pitch)
{
    // Yaw is measured from +z towards +x and brought into 0 to 2 pi; pitch is positive downward.
    // The centre of the right face, (0.5, 0, 0), gives yaw pi / 2 and pitch 0.
    double a = kPi / 2 - std::atan2(v[2], v[0]);
    while (a < 0)
        a += 2 * kPi;
    while (a >= 2 * kPi)
        a -= 2 * kPi;
    *yaw = a;
    *pitch = -std::atan2(v[1], std::sqrt(v[0] * v[0] + v[2] * v[2]));
}

// The up-face test; the down face runs it with the edges exchanged and the
// pitches mirrored.
bool capTileWanted(const double yaw[4], const double pitch[4], double size, double H, double T, double B)
{
    auto any = [&](auto f) {
        for (int k = 0; k < 4; ++k)
            if (f(k))
                return true;
        return false;
    };
    // Pitch grows downward, and the lowest point of a tile on the up face is one of its corners.
    // If no corner lies below T, the whole tile is above the picture.
    if (!any([&](int k) { return pitch[k] > T; }))
        return false;
    // Normally one corner must lie above the bottom limit. When B is high, the picture is a small
    // disc around the zenith that can sit inside a tile without holding a corner, so large tiles
    // pass. With B at -60 degrees, tan(30 degrees) is 0.577 and the limit 0.433, so a tile half a
    // face wide passes.
    if (!(B < -0.6108652381980153 && size > 0.75 * std::tan(B + kPi / 2)) && !any([&](int k) { return pitch[k] < B; }))
        return false;
    if (any([&](int k) { return yaw[k] < H && pitch[k] > T; }))
        return true;
    // One corner is inside the yaw range but above the top limit and another is below the limit
    // but outside the range. The picture may cross the tile between them, so it is kept; an
    // unneeded tile costs less than a hole.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            if (a != b && yaw[a] < H && pitch[a] <= T && yaw[b] >= H && pitch[b] > T)
                return true;
    if (H >= kPi)
        return false;
    // A narrow picture can pass between the corners without holding one. With H at 60 degrees,
    // corners at 80 and 300 lie on either side of the wedge from 0 to 60, so the tile is wanted.
    // From 180 degrees upward this case is ruled out by the line above.
    const bool beyond = any([&](int k) { return pitch[k] > T && yaw[k] > H && yaw[k] < H + kPi / 2; });
    const bool before = any([&](int k) { return pitch[k] > T && yaw[k] > 3 * kPi / 2; });
    return beyond && before;
}

} // namespace

// The rows of a PanoImage are reached directly through its row table, so the matching release
// function has nothing to do. It exists to give both image kinds the same pair of callbacks.
unsigned char* getPanoImgLine(void* image, int row) { return static_cast<PanoImage*>(image)->rows[row]; }
void unlockPanoImgLine(void*, int) {}

std::string FileToUtf8(const std::wstring& text)
{
    return QString::fromWCharArray(text.c_str(), qsizetype(text.size())).toUtf8().toStdString();
}

std::wstring ttiledImageExport::removePath(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'/');
    // A slash at position 0 does not count as a folder, so "/name" stays whole while "a/name"
    // becomes "name".
    if (slash == std::wstring::npos || slash == 0)
        return path;
    return path.substr(slash + 1);
}

std::wstring ttiledImageExport::changeFileType(const std::wstring& name, const std::wstring& extension)
{
    std::wstring out = name;
    const auto dot = out.find_last_of(L'.');
    const auto slash = out.find_last_of(L'/');
    // A suffix is dropped only if it belongs to the last path part and has at most three
    // characters. "tour.xml" becomes "tour", but "pano.html" and "my.dir/pano" keep their dots and
    // just gain the extension.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash) && out.size() - dot - 1 <= 3)
        out.resize(dot);
    return out + extension;
}

void ttiledImageExport::deleteJPGFilesInDirectory(const std::wstring& folder)
{
    const QString path = QString::fromStdWString(folder);
    QDir dir(path);
    if (!dir.exists())
        return;
    const QString base = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // Only files directly inside the folder are removed; subfolders and other file types stay.
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden | QDir::System))
        tDeleteFileW((base + name).toStdWString().c_str());
}

// Lists the levels from largest to smallest and returns the number of tiles over all of them for
// the given width and height. The first loop only finds how many halvings are needed, because the
// tile size comes from the smallest level and must be known before any level is filled in. A flat
// 4000 x 2000 picture gives 4000, 2000 and 1000 wide levels with 500 pixel tiles, that is 32 + 8 +
// 2 = 42.
int ttiledImageExport::createLevels(std::vector<TileLevel>* levels, int width, int height, bool cube, double hfov)
{
    levels->clear();
    const double r = hfov / 180.0 * kPi;
    // Width / r is the pixel count per radian, and a 90 degree face with that density at its
    // centre is twice as wide. A full turn 8000 pixels wide gives a face of 2546. A zero angle
    // uses the width itself and so avoids the division.
    const int face = r > 0 ? int(width / r * 2 / kTanQuarter) : width;
    int w = cube ? face : width, h = cube ? face : height;
    int count = 1;
    // The product is taken as double because two large int sizes could overflow. Its only effect
    // beyond the first test is that exactly 640 x 640 is not halved again.
    while (std::min(w, h) >= 640 && double(std::min(w, h)) * std::max(w, h) > 409600) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        ++count;
    }
    // The shorter side of the smallest level becomes the tile size, so that side fits in one tile,
    // but never less than 480. The 2546 face shrinks to 1273 and 637, which gives 637 pixel tiles.
    const int tile = std::max(480, std::min(w, h));
    int total = 0;
    w = width;
    h = height;
    // Halving rounds up just as in the counting loop. The two must stay alike, or the last level
    // would not match the size the tile was derived from.
    for (int i = 0; i < count; ++i) {
        TileLevel l;
        l.tileSize = tile;
        l.width = w;
        l.height = h;
        l.tilesAcross = (w + tile - 1) / tile;
        l.tilesDown = (h + tile - 1) / tile;
        l.faceSize = r > 0 ? int(w / r * 2 / kTanQuarter) : w;
        total += l.tilesAcross * l.tilesDown;
        levels->push_back(l);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return total;
}

// Writes the width x height window at xOffset, yOffset of the source and returns 1 on success, 0
// on failure. The window must lie inside the source, since neither offsets nor sizes are checked
// against it.
int ttiledImageExport::writeJpeg(const char* utf8Path, int width, int height, int quality, void* source,
                                 TileRowGetter getLine, TileRowRelease unlockLine, int pixelType, int xOffset,
                                 int yOffset, void* colourTransform)
{
    if (!utf8Path || !source || width < 1 || height < 1)
        return 0;
    std::FILE* f = std::fopen(utf8Path, "wb");
    if (!f) {
        std::fprintf(stderr, "can't open %s\n", utf8Path);
        return 0;
    }
    // Both buffers are built before setjmp, so a jump out of libjpeg skips no constructor or
    // destructor, and the normal return frees them.
    std::vector<unsigned char> rgb(size_t(width) * 3), work(size_t(width) * 4);

    // The manager must stay the first member, because error_exit receives a pointer to it and
    // casts that back to Error.
    struct Error {
        jpeg_error_mgr mgr;
        std::jmp_buf jump;
    } err;
    jpeg_compress_struct c;
    c.err = jpeg_std_error(&err.mgr);
    // The default libjpeg handler ends the process. This one jumps back to the setjmp below, and
    // the empty output_message keeps the library from printing.
    err.mgr.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<Error*>(info->err)->jump, 1); };
    err.mgr.output_message = [](j_common_ptr) {};
    // Rows fetched and not yet released when the compressor fails.
    volatile int heldRow = -1;
    // A local changed after setjmp has a reliable value after the jump only if it is volatile,
    // which is why heldRow is. The value -1 means no row is held.
    if (setjmp(err.jump)) {
        if (heldRow >= 0)
            unlockLine(source, heldRow);
        jpeg_destroy_compress(&c);
        std::fclose(f);
        return 0;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set first, and they would overwrite the
    // quality, so that is set afterwards.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::clamp(quality, 1, 100), TRUE);
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    c.X_density = 72;
    c.Y_density = 72;
    jpeg_start_compress(&c, TRUE);
    const bool transform = colourTransform && ColorManagement::cmsEnabled;
    for (int y = 0; y < height; ++y) {
        const int row = yOffset + y;
        const unsigned char* s = getLine(source, row);
        heldRow = row;
        for (int x = 0; x < width; ++x) {
            // Whatever the source format, each pixel arrives in work as 8-bit BGRA, which is the
            // layout the colour transform is run on.
            unsigned char* d = &work[size_t(x) * 4];
            if (pixelType == PT_BGR16B || pixelType == PT_BGR16) {
                // Three-channel 16-bit values are 8-bit values times 128, so 32640 becomes 255.
                // Larger ones, such as 65535 >> 7 = 511, are cut to 255 instead of wrapping round
                // in the byte.
                const auto* p = reinterpret_cast<const uint16_t*>(s) + size_t(xOffset + x) * 3;
                d[0] = uint8_t(std::min(255, p[0] >> 7));
                d[1] = uint8_t(std::min(255, p[1] >> 7));
                d[2] = uint8_t(std::min(255, p[2] >> 7));
                d[3] = 0;
            } else if (pixelType == PT_BGRA16 || pixelType == PT_BGRA16S) {
                // Four-channel data uses the full 16-bit range, so the high byte is the result:
                // 65535 gives 255 and no clamp is needed.
                const auto* p = reinterpret_cast<const uint16_t*>(s) + size_t(xOffset + x) * 4;
                d[0] = uint8_t(p[0] >> 8);
                d[1] = uint8_t(p[1] >> 8);
                d[2] = uint8_t(p[2] >> 8);
                d[3] = uint8_t(p[3] >> 8);
            } else if (pixelType == PT_BGR8) {
                std::memcpy(d, s + size_t(xOffset + x) * 3, 3);
                d[3] = 0;
            } else {
                std::memcpy(d, s + size_t(xOffset + x) * 4, 4);
            }
        }
        if (transform)
            ColorManagement::applyTransformLine(colourTransform, work.data(), 0, width);
        // Reverses the channel order for JCS_RGB and drops the fourth channel. The colour
        // transform has to come first because it works on the BGRA line.
        for (int x = 0; x < width; ++x) {
            rgb[size_t(x) * 3] = work[size_t(x) * 4 + 2];
            rgb[size_t(x) * 3 + 1] = work[size_t(x) * 4 + 1];
            rgb[size_t(x) * 3 + 2] = work[size_t(x) * 4];
        }
        // The row is released, and heldRow cleared, before the compressor runs. An error jump from
        // jpeg_write_scanlines therefore cannot release it a second time.
        unlockLine(source, row);
        heldRow = -1;
        JSAMPROW line = rgb.data();
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    const bool ok = std::ferror(f) == 0;
    // Buffered data may fail to reach the disk only at the close, so its result counts too. fclose
    // stands first in the condition so that the file is closed even when ok is already false.
    return std::fclose(f) == 0 && ok ? 1 : 0;
}

// Tiles are cut straight from the source by offset, without copying them into an image first. The
// pattern must have no place for a face letter, because fill is called with null.
int ttiledImageExport::writeTilesFlat(const std::wstring& pattern, int t, void* source, int kind, int quality,
                                      int level, void* colour)
{
    const tbaseImageProperties* p = props(source, kind);
    const int W = p->width, H = p->height;
    // Rounds up, so a remainder gets its own narrower tile: 4001 pixels in tiles of 500 make 9
    // columns, the last one pixel wide.
    const int across = (W + t - 1) / t, down = (H + t - 1) / t;
    int ok = 1;
    for (int i = 0; i < down; ++i) {
        for (int j = 0; j < across; ++j) {
            const int x0 = j * t, y0 = i * t;
            const std::string path = utf8Path(fill(pattern, level, nullptr, i + 1, j + 1));
            const int written = writeJpeg(path.c_str(), std::min(t, W - x0), std::min(t, H - y0), quality, source,
                                          readerOf(kind), releaseOf(kind), p->pixelType, x0, y0, colour);
            ++cur_tiles;
            report();
            // A failed tile ends its row, while later rows are still tried. The result stays 0.
            if (!written) {
                ok = 0;
                break;
            }
        }
    }
    return ok;
}

// Places the tile corners on a cube of edge 1 around the viewer, with x right, y up and z towards
// yaw 0. The edges are fractions of the face from 0 to 1, with u running to the right as seen from
// inside. The middle of the front face's top edge, u 0.5 and v 0, is (0, 0.5, 0.5), a pitch of -45
// degrees. capTileWanted and cubeTileWanted depend on the corner order.
void ttiledImageExport::initVertices(double c[4][3], double left, double top, double right, double bottom,
                                     int faceType)
{
    const double us[4] = {left, left, right, right};
    const double vs[4] = {top, bottom, top, bottom};
    for (int k = 0; k < 4; ++k) {
        const double u = us[k], v = vs[k];
        double x = 0, y = 0, z = 0;
        switch (faceType) {
        case 1: x = u - 0.5, y = 0.5 - v, z = 0.5; break;
        case 3: x = 0.5 - u, y = 0.5 - v, z = -0.5; break;
        case 0: x = -0.5, y = 0.5 - v, z = u - 0.5; break;
        case 2: x = 0.5, y = 0.5 - v, z = 0.5 - u; break;
        case 4: x = u - 0.5, y = 0.5, z = v - 0.5; break;
        default: x = u - 0.5, y = -0.5, z = 0.5 - v; break;
        }
        c[k][0] = x;
        c[k][1] = y;
        c[k][2] = z;
    }
}

// Decides from the four corners whether a tile meets the visible range. Edges are fractions of the
// face and the angles are in degrees. A full sphere needs every tile and skips the geometry.
bool ttiledImageExport::cubeTileWanted(int faceType, double left, double top, double right, double bottom,
                                       double hfov, double vTop, double vBottom)
{
    if (hfov >= 360 && vBottom - vTop >= 180)
        return true;
    double c[4][3];
    initVertices(c, left, top, right, bottom, faceType);
    double yaw[4], pitch[4];
    for (int k = 0; k < 4; ++k)
        angles(c[k], &yaw[k], &pitch[k]);
    const double H = hfov * kDeg, T = vTop * kDeg, B = vBottom * kDeg;
    const double size = std::max(right - left, bottom - top);
    if (faceType == 4)
        return capTileWanted(yaw, pitch, size, H, T, B);
    if (faceType == 5) {
        // Negating the pitches turns the down face into an up face. The limits change sign and
        // place: a range from -40 to 60 becomes -60 to 40.
        double mirrored[4];
        for (int k = 0; k < 4; ++k)
            mirrored[k] = -pitch[k];
        return capTileWanted(yaw, mirrored, size, H, -B, -T);
    }
    // Corners: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right.
    const bool crossesZero = yaw[0] > yaw[2] && yaw[0] > 3 * kPi / 2 && yaw[2] < kPi / 2;
    // A front tile may span yaw 0, with its left edge at 340 degrees and its right edge at 20. For
    // a picture only 10 degrees wide neither edge is below H, yet the picture lies between them,
    // and the second condition catches this.
    const bool yawOk = std::min(yaw[0], yaw[2]) < H || (crossesZero && yaw[2] > H);
    // The lower corners must reach down to the top limit and the upper corners must start above
    // the bottom limit; otherwise the tile misses the visible band.
    const bool pitchOk = std::max(pitch[1], pitch[3]) >= T && std::min(pitch[0], pitch[2]) < B;
    return yawOk && pitchOk;
}

// The view must already have its direction and render size set, because the face size is read back
// from dstWidth. Each tile is rendered on its own, so the full face is never built in memory here.
int ttiledImageExport::writeTilesCubeface(const std::wstring& pattern, int t, PanoramaTransform* view, int quality,
                                          int level, const std::wstring& face, void* colour, int faceType,
                                          double hfov, double vTop, double vBottom)
{
    const int F = view->dstWidth();
    const int n = (F + t - 1) / t;
    int ok = 1;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int x0 = j * t, y0 = i * t;
            const int w = std::min(t, F - x0), h = std::min(t, F - y0);
            // The last row and column may reach past the face, so their far edges are cut to 1 for
            // the test, as w and h are in pixels.
            const bool wanted = cubeTileWanted(faceType, double(x0) / F, double(y0) / F,
                                               std::min(1.0, double((j + 1) * t) / F),
                                               std::min(1.0, double((i + 1) * t) / F), hfov, vTop, vBottom);
            // Starts as success so that a tile outside the picture is skipped without marking the
            // face as failed.
            int written = 1;
            if (wanted) {
                std::unique_ptr<DiskStreamImage> tile(view->renderTileImage(IM_BILINEAR, w, h, x0, y0));
                written = writeWhole(tile.get(), fill(pattern, level, face.c_str(), i + 1, j + 1), quality, colour);
            }
            ++cur_tiles;
            report();
            if (!written) {
                ok = 0;
                break;
            }
        }
    }
    return ok;
}

// Writes one level and, for a cube, fills previews from the last level. Those images belong to the
// caller, which must start with null entries because old ones are deleted before being replaced.
int ttiledImageExport::writeLevelTiles(int type, const std::wstring& pattern, TileLevel level, int levelIndex,
                                       int levelCount, int quality, double hfov, double vTop, double vBottom,
                                       int spherical, DiskStreamImage** previews, void* source, int kind,
                                       void* colour)
{
    if (type != 1)
        return writeTilesFlat(pattern, level.tileSize, source, kind, quality, levelIndex + 1, colour);
    // The view takes its section in radians, while the face and tile tests below take the same
    // limits in degrees.
    PanoramaTransform view(source, kind, {0, hfov * kDeg, vTop * kDeg, vBottom * kDeg}, spherical ? 4 : 2, colour);
    view.setCheckContraints(false);
    int ok = 1;
    for (const Face& f : kFaces) {
        // The direction is set even for a face without tiles, because the preview below is
        // rendered from the same view.
        view.setView(f.pan, f.tilt, 90);
        if (faceHasTiles(f.type, hfov, vTop, vBottom)) {
            view.setRenderSize(level.faceSize, level.faceSize);
            if (!writeTilesCubeface(pattern, level.tileSize, &view, quality, levelIndex + 1, f.letter, colour, f.type,
                                    hfov, vTop, vBottom))
                ok = 0;
        }
        if (levelIndex == levelCount - 1 && previews) {
            // This replaces the tile render size, which is why the size is set again for each face
            // that has tiles.
            view.setRenderSize(cubic_prev_size, cubic_prev_size);
            delete previews[f.slot];
            previews[f.slot] = view.renderDSImage(IM_BILINEAR);
        }
    }
    return ok;
}

// Renders one face, writes it and, if asked, scales the preview from that rendering instead of
// projecting again. The preview pointer must hold null or an image that may be deleted, and the
// new image passes to the caller. It is made even when the file could not be written.
int ttiledImageExport::renderAndWriteFace(PanoramaTransform* view, double pan, double tilt, double hfov, int size,
                                          const std::wstring& path, int quality, DiskStreamImage** preview,
                                          int previewSize, void* colour)
{
    view->setView(pan, tilt, hfov);
    view->setRenderSize(size, size);
    std::unique_ptr<DiskStreamImage> face(view->renderDSImage(IM_BILINEAR));
    const int ok = writeWhole(face.get(), path, quality, colour);
    if (preview) {
        delete *preview;
        *preview = scaled(face.get(), 1, previewSize, previewSize);
    }
    return ok;
}

// Resamples rows so that height follows the tangent of the pitch, while columns keep their
// positions. It returns null for empty ranges or limits beyond 70 degrees, where the tangent grows
// fast, and the caller then keeps its input. The input is not freed.
DiskStreamImage* ttiledImageExport::convertSphereToCylImg(DiskStreamImage* image, double hfov, double vTop,
                                                         double vBottom)
{
    if (!image || std::fabs(vTop) > 70 || std::fabs(vBottom) > 70 || hfov <= 0 || vBottom <= vTop)
        return nullptr;
    // Pixels per radian, which is also the cylinder radius. With a full turn 6283 pixels wide it
    // is about 1000, and limits of -45 and 45 degrees give a = b = 1 and a height of 2000.
    const double f = image->width / (hfov * kDeg);
    const double a = std::tan(-kPi * vTop / 180), b = std::tan(kPi * vBottom / 180);
    const int height = std::max(1, int(b * f + a * f + 0.5));
    DiskStreamImage* out = newImage(image->width, height);
    const double horizon = a * f;
    // A full turn lets the bicubic filter read across the seam; a partial one must not mix its two
    // ends. The small margin absorbs rounding in hfov.
    const bool wrap = hfov + 0.0001 >= 360;
    for (int g = 0; g < height; ++g) {
        const double e = g < horizon ? -std::atan((horizon - g) / f) / kDeg : std::atan((g - horizon) / f) / kDeg;
        // The source is linear in pitch. In the 2000 row example with a source 1571 high, row 500
        // lies at about -26.6 degrees and reads source row 322. The clamp keeps rounding at the
        // ends inside the image.
        const double row = std::clamp(image->height * (e - vTop) / (vBottom - vTop), 0.0, double(image->height - 1));
        auto* d = reinterpret_cast<RGBA8*>(out->getLine(g, false));
        for (int j = 0; j < image->width; ++j) {
            if (wrap)
                image->pixelBicubicWrapHorzRGBAi(double(j), row, d[j]);
            else
                image->pixelBicubicRGBAi(double(j), row, d[j]);
        }
        out->unlockLine(g);
    }
    return out;
}

// Cuts the panorama into overlapping vertical stripes in one or two sizes, adds a small preview
// and writes the matching XML. The image must hold four bytes per pixel, since stripes are copied
// as 32-bit words.
int ttiledImageExport::exportFallbackImageCylindrical(DiskStreamImage* image, std::FILE* xml, double hfov,
                                                      double vTop, double vBottom, const std::wstring& base,
                                                      int quality, const std::wstring& srcPrefix, void* colour)
{
    const int W = image->width, H = image->height;
    const int n = hfov < 135 ? 12 : hfov < 225 ? 18 : 24;
    const bool fullTurn = hfov >= 359.9999;
    int ok = 1;
    // Stripe k of src: w columns from (int)(k * s - 2 + 0.5), wrapped or clamped.
    auto stripes = [&](DiskStreamImage* src, const wchar_t* tag, int* stripeWidth) {
        const double s = double(src->width) / n;
        // The four extra columns give two of overlap on each side, the number the XML reports. A
        // width of 4800 in 24 stripes gives 204 columns, and stripe 1 covers 198 to 401.
        const int w = int(0.5 + s) + 4;
        *stripeWidth = w;
        for (int k = 0; k < n; ++k) {
            std::unique_ptr<DiskStreamImage> stripe(newImage(w, src->height));
            const int first = int(k * s - 2 + 0.5);
            for (int y = 0; y < src->height; ++y) {
                const auto* sl = reinterpret_cast<const uint32_t*>(src->getLine(y, true));
                auto* dl = reinterpret_cast<uint32_t*>(stripe->getLine(y, false));
                for (int c = 0; c < w; ++c) {
                    int x = first + c;
                    // On a full turn the overlap comes from the other end: in that example the
                    // last stripe asks for columns 4800 and 4801 and gets 0 and 1. On a partial
                    // turn the clamp below repeats the edge column.
                    if (fullTurn) {
                        if (x < 0)
                            x += src->width;
                        if (x >= src->width)
                            x -= src->width;
                    }
                    dl[c] = sl[std::clamp(x, 0, src->width - 1)];
                }
                stripe->unlockLine(y);
                src->unlockLine(y);
            }
            wchar_t name[64];
            std::swprintf(name, 64, L"%ls%d.jpg", tag, k);
            if (!writeWhole(stripe.get(), base + name, quality, colour))
                ok = 0;
        }
    };
    int mediumWidth = 0, smallWidth = 0;
    // The medium set is made only from twice the pixel limit of the small set upward. The product
    // is a double because it could overflow an int.
    const bool medium = double(W) * H > 3932159;
    if (medium)
        stripes(image, L"_m_f", &mediumWidth);
    std::unique_ptr<DiskStreamImage> reduced;
    DiskStreamImage* small = image;
    if (double(W) * H > 1966080) {
        // Keeps the aspect ratio while bringing the area to the limit. A 4000 x 1000 image becomes
        // 2804 x 701, just under 1966080 pixels.
        const int w = int(std::sqrt(double(W) / H * 1966080));
        reduced.reset(scaled(image, 1, w, int(H / (double(W) / w) + 0.5)));
        small = reduced.get();
    }
    stripes(small, L"_s_f", &smallWidth);
    // The preview aims at about 32000 pixels, so 2804 x 701 gives 357 x 89.
    const int pw = std::max(1, int(std::sqrt(double(small->width) / small->height * 32000)));
    std::unique_ptr<DiskStreamImage> preview(
        scaled(small, 1, pw, std::max(1, int(small->height / (double(small->width) / pw) + 0.5))));
    if (!writeWhole(preview.get(), base + L"_fb_preview.jpg", quality, colour))
        ok = 0;

    const std::string prefix = xmlText(srcPrefix), b = xmlText(removePath(base));
    bool w = std::fprintf(xml, "      <fallback projection=\"cylindrical\"> \n") > 0;
    // fprintf stands before the && in these lines, so later parts are still written after an
    // earlier one failed, while w remembers the failure.
    auto block = [&](const char* tag, int stripeWidth, int stripeHeight, const char* nameTag) {
        w = std::fprintf(xml, "        <%s stripe_width=\"%d\" stripe_height=\"%d\" overlap=\"%d\"> \n", tag,
                         stripeWidth, stripeHeight, 2) > 0 && w;
        for (int k = 0; k < n; ++k)
            w = std::fprintf(xml, "          <face num=\"%d\" src=\"%s%s%s%d.jpg\"/>\n", k, prefix.c_str(), b.c_str(),
                             nameTag, k) > 0 && w;
        w = std::fprintf(xml, "        </%s> \n", tag) > 0 && w;
    };
    block("small", smallWidth, small->height, "_s_f");
    if (medium)
        block("medium", mediumWidth, H, "_m_f");
    w = std::fprintf(xml, "        <preview src=\"%s%s_fb_preview.jpg\" />\n", prefix.c_str(), b.c_str()) > 0 && w;
    w = std::fprintf(xml, "      </fallback> \n") > 0 && w;
    return ok && w ? 1 : 0;
}

// The cubic branch writes six small faces, six medium ones if the source has enough detail, and a
// preview strip. The lists of letters, angles and XML tags share one order, front, back, left,
// right, up, down, and must be changed together.
int ttiledImageExport::exportFallbackImage(DiskStreamImage* image, std::FILE* xml, double hfov, double vTop,
                                           double vBottom, int spherical, const std::wstring& base, int quality,
                                           const std::wstring& srcPrefix, bool cylindrical, void* colour)
{
    if (cylindrical)
        return exportFallbackImageCylindrical(image, xml, hfov, vTop, vBottom, base, quality, srcPrefix, colour);
    const double r = hfov * kDeg;
    const _map_section section{0, r, vTop * kDeg, vBottom * kDeg};
    const int projection = spherical ? 4 : 2;
    const wchar_t* const letters[6] = {L"f", L"b", L"l", L"r", L"u", L"d"};
    const double pans[6] = {0, 180, 270, 90, 0, 0}, tilts[6] = {0, 0, 0, 0, -90, 90};
    int ok = 1;
    // A 1200 pixel face of 90 degrees has 600 pixels per radian at its centre. A full turn must be
    // at least 3769 pixels wide, or the medium faces would only enlarge the source.
    const bool medium = image->width >= int(599.9999999999999 * r);
    if (medium) {
        PanoramaTransform view(image, 1, section, projection, colour);
        view.setCheckContraints(false);
        for (int k = 0; k < 6; ++k)
            if (!renderAndWriteFace(&view, pans[k], tilts[k], 90, 1200, base + L"_m_" + letters[k] + L".jpg",
                                    quality, nullptr, 0, colour))
                ok = 0;
    }
    std::unique_ptr<DiskStreamImage> reduced;
    DiskStreamImage* small = image;
    // The small source has twice the density a 576 pixel face has at its centre, about 3619 pixels
    // for a full turn. A narrower source is used as it is.
    const int smallWidth = int(575.9999999999999 * r);
    if (smallWidth < image->width && smallWidth > 0) {
        reduced.reset(scaled(image, 1, smallWidth, int(image->height / (double(image->width) / smallWidth) + 0.5)));
        small = reduced.get();
    }
    // The entries must start as null because renderAndWriteFace deletes what it finds there before
    // storing the new preview.
    DiskStreamImage* previews[6] = {};
    {
        PanoramaTransform view(small, 1, section, projection, colour);
        view.setCheckContraints(false);
        for (int k = 0; k < 6; ++k)
            if (!renderAndWriteFace(&view, pans[k], tilts[k], 90, 576, base + L"_s_" + letters[k] + L".jpg", quality,
                                    &previews[k], fb_cubic_prev_size, colour))
                ok = 0;
    }
    // Strip order: left, front, right, back, up, down.
    const int order[6] = {2, 0, 3, 1, 4, 5};
    // The strip starts out white, so a face without a preview leaves a blank square instead of
    // shifting its neighbours.
    std::unique_ptr<DiskStreamImage> strip(newImage(6 * fb_cubic_prev_size, fb_cubic_prev_size, 0x00FFFFFF));
    for (int k = 0; k < 6; ++k)
        if (previews[order[k]])
            blit(strip.get(), previews[order[k]], k * fb_cubic_prev_size);
    for (DiskStreamImage* p : previews)
        delete p;
    if (!writeWhole(strip.get(), base + L"_fb_preview.jpg", quality, colour))
        ok = 0;

    const std::string prefix = xmlText(srcPrefix), b = xmlText(removePath(base));
    const char* const tags[6] = {"front", "back", "left", "right", "up", "down"};
    bool w = std::fprintf(xml, "      <fallback projection=\"cubic\"> \n") > 0;
    auto block = [&](const char* tag, int size, const char* nameTag) {
        w = std::fprintf(xml, "        <%s face_size=\"%d\"> \n", tag, size) > 0 && w;
        for (int k = 0; k < 6; ++k)
            w = std::fprintf(xml, "          <%s src=\"%s%s%s%s.jpg\"/>\n", tags[k], prefix.c_str(), b.c_str(), nameTag,
                             FileToUtf8(letters[k]).c_str()) > 0 && w;
        w = std::fprintf(xml, "        </%s> \n", tag) > 0 && w;
    };
    block("small", 576, "_s_");
    if (medium)
        block("medium", 1200, "_m_");
    w = std::fprintf(xml, "        <preview src=\"%s%s_fb_preview.jpg\" />\n", prefix.c_str(), b.c_str()) > 0 && w;
    w = std::fprintf(xml, "      </fallback> \n") > 0 && w;
    return ok && w ? 1 : 0;
}

// Returns 1 only if every step succeeded. Once the XML file is open, a failed tile or preview does
// not stop the export; the rest is still written and the element is closed. The source image stays
// with the caller, and the unnamed parameter is ignored.
int ttiledImageExport::exportTiledImage(void* image, int kind, const wchar_t* xmlPath, int width, int height, int,
                                        int type, int quality, double hfov, double vTop, double vBottom,
                                        int spherical, bool fallback, void* colour)
{
    if (!image || !xmlPath || width < 1 || height < 1)
        return 0;
    const bool cube = type == 1;
    // A cylinder stretches steep pitches without limit, so pictures reaching this far up or down
    // get cube faces as their fallback.
    const bool cubicFallback = vTop < -50 || vBottom >= 50;

    // A three-channel 16-bit source (value x 128) is read through a 32-bit copy.
    std::unique_ptr<DiskStreamImage> converted;
    const tbaseImageProperties* p = props(image, kind);
    if (p->bytesPerPixel == 6) {
        converted.reset(newImage(p->width, p->height));
        for (int y = 0; y < p->height; ++y) {
            const auto* s = reinterpret_cast<const uint16_t*>(readerOf(kind)(image, y));
            unsigned char* d = converted->getLine(y, false);
            for (int x = 0; x < p->width; ++x) {
                for (int c = 0; c < 3; ++c)
                    d[x * 4 + c] = uint8_t(std::min(255, s[x * 3 + c] >> 7));
                d[x * 4 + 3] = 0;
            }
            converted->unlockLine(y);
            releaseOf(kind)(image, y);
        }
        // Image, kind and p change together, because kind decides how the pointer is cast. The
        // copy has to live until the end, since a level or the preview may still read it.
        image = converted.get();
        kind = 1;
        p = converted.get();
    }

    cubic_prev_size = 200;
    std::vector<TileLevel> levels;
    totaltiles = createLevels(&levels, width, height, cube, hfov) * (cube ? 6 : 1);
    cur_tiles = 0;

    int fb = 0;
    if (cubicFallback) {
        // The fallback source gets up to 1200 pixels per radian, 7539 for a full turn, and is
        // never wider than the picture itself.
        fb = std::min(p->width, int(kPi * hfov / 180 * 1199.9999999999998));
    } else {
        double h = p->height;
        if (spherical) {
            // For a spherical source the height is worked out as it will be after the cylinder
            // conversion, so the pixel budget below applies to the final shape.
            const double pp = p->width / (hfov * kDeg);
            h = int(pp * std::tan(-kPi * vTop / 180) + pp * std::tan(kPi * vBottom / 180));
        }
        // Spreads about 8.6 million pixels over the aspect ratio: 10000 x 2500 gives a width of
        // 5879. A height of zero or less would break the division and falls back to the full
        // width.
        fb = h > 0 ? std::min(p->width, int(std::sqrt(p->width / h * 8642560))) : p->width;
    }

    const std::wstring xml = xmlPath;
    const auto slash = xml.find_last_of(L'/');
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : xml.substr(0, slash + 1);
    const std::wstring B = changeFileType(slash == std::wstring::npos ? xml : xml.substr(slash + 1), L"");
    const std::wstring tiles = folder + B + L"_tiles/";
    if (!QDir().mkpath(QString::fromStdWString(tiles)))
        return 0;
    // The XML file is opened before the old tiles go: a package that cannot
    // be written keeps its previous images.
    std::FILE* f = std::fopen(FileToUtf8(xml).c_str(), "ab");
    if (!f)
        return 0;
    // A new export may have fewer levels or tiles, so files left from an earlier one would
    // otherwise remain beside the new set.
    deleteJPGFilesInDirectory(tiles);

    bool ok = std::fprintf(f, "    <image projection=\"%s\" multilevel=\"%s\" baseindex=\"1\">\n",
                           cube ? "cubic" : "planar", levels.size() > 1 ? "true" : "false") > 0;
    // File names and the XML placeholder must use the same padding, so both are chosen from the
    // largest level. With 24 columns, row 3 and column 7 give "_03_07.jpg", and the XML says
    // "_%0y_%0x.jpg".
    const int most = std::max(levels[0].tilesAcross, levels[0].tilesDown);
    const wchar_t* digits = most < 11 ? L"_%d_%d.jpg" : most <= 100 ? L"_%02d_%02d.jpg" : L"_%04d_%04d.jpg";
    const char* placeholder = most < 11 ? "_%y_%x.jpg" : most <= 100 ? "_%0y_%0x.jpg" : "_%000y_%000x.jpg";
    const std::wstring pattern = literal(tiles + B) + L"_t_%d" + (cube ? L"%ls" : L"") + digits;

    DiskStreamImage* previews[6] = {};
    std::unique_ptr<DiskStreamImage> levelImage, fallbackSource;
    for (size_t i = 0; i < levels.size(); ++i) {
        const TileLevel& l = levels[i];
        std::unique_ptr<DiskStreamImage> next;
        void* src = image;
        int srcKind = kind;
        // Each level is reduced from the previous one, which is why levelImage is kept for one
        // more round. A first level as large as the source leaves next empty and reads the source
        // directly.
        if (levelImage)
            next.reset(scaled(levelImage.get(), 1, l.width, l.height));
        else if (l.width != p->width || l.height != p->height)
            next.reset(scaled(image, kind, l.width, l.height));
        if (next) {
            src = next.get();
            srcKind = 1;
        }
        // Takes the first level less than twice as wide as the fallback, or else the last. With fb
        // at 3000 and levels of 16000, 8000 and 4000 it is the 4000 one, so the final reduction
        // stays small.
        if (fallback && !fallbackSource && fb > 0 && (l.width < 2 * fb || i + 1 == levels.size())) {
            fallbackSource.reset(scaled(src, srcKind, fb, int(l.height / (double(l.width) / fb) + 0.5)));
            if (!cubicFallback && spherical) {
                DiskStreamImage* cyl = convertSphereToCylImg(fallbackSource.get(), hfov, vTop, vBottom);
                // The new image replaces the spherical one only after the conversion has finished
                // reading it. If the conversion returns null, the spherical version stays in use.
                if (cyl)
                    fallbackSource.reset(cyl);
            }
        }
        if (!writeLevelTiles(type, pattern, l, int(i), int(levels.size()), quality, hfov, vTop, vBottom, spherical,
                             previews, src, srcKind, colour))
            ok = false;
        // Moving next frees the level before it, so this must come after the tiles and the
        // fallback source have been taken from src.
        if (next)
            levelImage = std::move(next);
    }

    // Paths in the XML are relative to the XML file's folder, so the prefix leaves out the folder
    // that the tile paths on disk include.
    const std::string prefix = xmlText(B + L"_tiles/");
    for (size_t i = 0; i < levels.size(); ++i) {
        const TileLevel& l = levels[i];
        if (cube) {
            ok = std::fprintf(f, "      <bitmap width=\"%d\" height=\"%d\" tilesize=\"%d\"> \n", l.faceSize, l.faceSize,
                              l.tileSize) > 0 && ok;
            const char* const tags[6] = {"front", "back", "left", "right", "up", "down"};
            const char* const letters[6] = {"f", "b", "l", "r", "u", "d"};
            for (int k = 0; k < 6; ++k)
                ok = std::fprintf(f, "        <%s src=\"%s%s_t_%d%s%s\"/>\n", tags[k], prefix.c_str(),
                                  xmlText(B).c_str(), int(i + 1), letters[k], placeholder) > 0 && ok;
            ok = std::fprintf(f, "      </bitmap>\n") > 0 && ok;
        } else {
            ok = std::fprintf(f, "      <bitmap width=\"%d\" height=\"%d\" tilesize=\"%d\" src=\"%s%s_t_%d%s\" />\n",
                              l.width, l.height, l.tileSize, prefix.c_str(), xmlText(B).c_str(), int(i + 1),
                              placeholder) > 0 && ok;
        }
    }
    // A failed tile ends its row early and leaves the count short, so progress is set to the end
    // explicitly.
    cur_tiles = totaltiles;
    if (PanoInterface && PanoInterface->setProgress)
        PanoInterface->setProgress(100, 100);

    std::unique_ptr<DiskStreamImage> preview;
    if (cube) {
        preview.reset(newImage(6 * cubic_prev_size, cubic_prev_size, 0x00FFFFFF));
        const int order[6] = {0, 1, 2, 3, 4, 5}; // slots are left, front, right, back, up, down
        for (int k = 0; k < 6; ++k)
            if (previews[order[k]])
                blit(preview.get(), previews[order[k]], k * cubic_prev_size);
    } else {
        // After the loop levelImage is the smallest level. It is empty only if no level needed
        // scaling, and then the source itself is used.
        void* last = levelImage ? static_cast<void*>(levelImage.get()) : image;
        const int lastKind = levelImage ? 1 : kind;
        const tbaseImageProperties* lp = props(last, lastKind);
        const int longer = std::max(lp->width, lp->height), shorter = std::min(lp->width, lp->height);
        // The longer side becomes 1024 and the other follows: 1000 x 500 gives 1024 x 512. The
        // product is taken in 64 bits because a large side times 1024 can overflow an int.
        const int s = int(int64_t(shorter) * 1024 / longer);
        preview.reset(scaled(last, lastKind, lp->width >= lp->height ? 1024 : s, lp->width >= lp->height ? s : 1024));
    }
    for (DiskStreamImage* pv : previews)
        delete pv;
    if (!writeWhole(preview.get(), tiles + B + L"_preview.jpg", quality, colour))
        ok = false;
    ok = std::fprintf(f, "      <preview src=\"%s%s_preview.jpg\" />\n", prefix.c_str(), xmlText(B).c_str()) > 0 && ok;

    if (fallback && fallbackSource) {
        // A number from 0 to 999 from the clock goes into the fallback file names, so they usually
        // differ from those of the previous export.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() %
                        1000;
        const std::wstring F = tiles + B + std::to_wstring(ms);
        // The base path carries the folder for writing files, while the prefix is the relative
        // form for the XML. The cylindrical branch does not read the spherical argument.
        if (!exportFallbackImage(fallbackSource.get(), f, hfov, vTop, vBottom, cubicFallback ? spherical : 0, F,
                                 quality, B + L"_tiles/", !cubicFallback, colour))
            ok = false;
    }
    ok = std::fprintf(f, "    </image>\n") > 0 && ok;
    // Write errors may show in the stream state or only when the last buffer is flushed by fclose,
    // so both are checked.
    ok = std::ferror(f) == 0 && ok;
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? 1 : 0;
}

} // namespace orx
