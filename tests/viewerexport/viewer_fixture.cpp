/*
 * Builds the surroundings that the export tests need: a program folder with small text files, a
 * filled record, and callbacks that note how they were called. The callbacks report through the
 * globals progressCalls and tiledCall, which tests read after an export. A test creates a
 * RecordFixture first and then hands its record to resetViewerGlobals, which takes the image size
 * and start view from it and clears both globals. Without that reset, counts from an earlier test
 * would remain.
 */
#include "tests/viewerexport/viewer_fixture.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include "tests/support/temp_dir.h"

#include <QString>

#include <cstdio>

namespace orx::test {

// One plain colour fills the 3 by 2 image and the seed shifts it: seed 1 gives 0x203040 + 0x010305
// = 0x213345. PNG keeps colours exactly, so different colours give different bytes.
std::string pngBytes(unsigned seed)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(QRgb(0x203040u + seed * 0x010305u)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

ProgressCalls progressCalls;
TiledCall tiledCall;

namespace {
void fakeShow(int flag)
{
    ++progressCalls.shows;
    progressCalls.lastShowFlag = flag;
}
void fakeClose() { ++progressCalls.closes; }
} // namespace

std::wstring wide(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()).toStdWString(); }
std::string narrow(const std::wstring& w) { return QString::fromStdWString(w).toUtf8().toStdString(); }

// Each file contains its own name, so a test can tell which one was copied. The folder may exist
// already.
void makeProgramFolder(const std::filesystem::path& folder, const std::string& skip)
{
    const auto dir = folder / "OrravixViewer";
    std::filesystem::create_directories(dir);
    for (const char* name : {"orvixViewer.js", "orvixViewerWebkit.js", "orvixViewerFirefox.js", "orvixViewerIE.js",
                             "Lizenz.txt"})
        if (skip != name)
            writeFile((dir / name).string(), std::string("viewer file ") + name);
}

// The record points into this object's own buffers and its program string, so the fixture must
// stay in place and outlive each use of the record.
RecordFixture::RecordFixture(const std::filesystem::path& programFolder)
    : program(wide(programFolder.string() + "/"))
{
    record.image = &dummyImage;
    record.imageKind = 0;
    record.width = 4000;
    record.height = 2000;
    record.Show = fakeShow;
    record.Close = fakeClose;
    record.negMaxTilt = -90.0;  // bottom edge at +90 (tilt grows downwards)
    record.negMinTilt = 90.0;   // top edge at -90
    record.minPan = 0.0;
    record.maxPan = 360.0;
    record.full360 = 1;
    record.path = path;
    record.htmlPath = htmlPath;
    record.programFolder = program.data();
    record.spherical = 1;
    record.WriteTiledImageData = fakeWriteTiledImageData;
    record.windowWidth = 800;
    record.windowHeight = 600;
    record.jpegQuality = 80;
}

int fakeWriteTiledImageData(void* image, int, wchar_t* xmlPath, int width, int height, int cylindrical, int tileType,
                            int jpegQuality, double panRange, double minTilt, double maxTilt, int spherical,
                            int fallback, void*)
{
    // The arguments are noted before anything can fail, so failed calls count too.
    tiledCall.calls++;
    tiledCall.width = width;
    tiledCall.height = height;
    tiledCall.cylindrical = cylindrical;
    tiledCall.tileType = tileType;
    tiledCall.quality = jpegQuality;
    tiledCall.panRange = panRange;
    tiledCall.minTilt = minTilt;
    tiledCall.maxTilt = maxTilt;
    tiledCall.spherical = spherical;
    tiledCall.fallback = fallback;
    if (!image)
        return 0;
    // For pano.xml the folder becomes pano_tiles and the tile pano_t_1f_1_1.jpg.
    const std::filesystem::path xml(narrow(xmlPath));
    const std::string base = xml.stem().string();
    const auto tiles = xml.parent_path() / (base + "_tiles");
    std::error_code ec;
    std::filesystem::create_directory(tiles, ec);
    // Checks the result rather than the return value, since create_directory also returns false
    // for a folder that exists already.
    if (!std::filesystem::is_directory(tiles))
        return 0;
    if (!writeFile((tiles / (base + "_t_1f_1_1.jpg")).string(), std::string(2048, 'j')))
        return 0;
    // Appends to the XML, so the text the caller has written so far must already be in the file.
    std::FILE* f = std::fopen(xml.string().c_str(), "ab");
    if (!f)
        return 0;
    std::fprintf(f, "    <image projection=\"%s\" multilevel=\"false\" baseindex=\"1\">\n    </image>\n",
                 tileType == 1 ? "cubic" : "planar");
    std::fclose(f);
    return 1;
}

void resetViewerGlobals(_VXQTVRRecord* record)
{
    parcd = record;
    initAppletConfig();
    applet_params = appletparams{};
    applet_params.type = 0;
    applet_params.scale = 100;
    if (record) {
        // The size must be set before updateScaledSize, and parcd before initFovConfig, which
        // reads the record through it.
        applet_params.width = record->width;
        applet_params.height = record->height;
        initFovConfig();
    }
    updateScaledSize(applet_params);
    tiledCall = TiledCall{};
    progressCalls = ProgressCalls{};
}

} // namespace orx::test
