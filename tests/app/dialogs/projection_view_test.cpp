// The projection views of a finished panorama as the dialog's preview
// renders them: the engine's pixel mapping against the virtual camera's own
// inverse mappings (planar and keystone), great circles of a synthetic
// equirectangular grid drawn straight (and meridians vertical under
// keystone correction), the little planet as rings around the nadir, the
// preview's sampling of transparent parts, and the small rules of the
// dialog: resolution rating, pan steps and direction cursors.

#include "app/dialogs/projection_view.h"

#include "core/projection/images/panorama_transform.h"
#include "core/projection/mapper.h"
#include "core/sourceimage/pano_image.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

struct Grab {
    std::vector<orx::_t2DR> points;
    int width = 0;
};

void grab(int, int y, int x0, int x1, orx::_t2DR* p, void* user)
{
    auto* g = static_cast<Grab*>(user);
    for (int x = x0; x < x1; ++x)
        g->points[size_t(y) * size_t(g->width) + size_t(x)] = p[x];
}

Grab mapView(orx::PanoramaTransform& t, int w, int h, bool approximate)
{
    Grab g;
    g.width = w;
    g.points.assign(size_t(w) * size_t(h), orx::_t2DR{});
    t.transform(grab, &g, w, h, approximate);
    return g;
}

// Full-sphere equirectangular panorama, 8 pixels per degree; columns from
// yaw 0, rows from the zenith.
constexpr int kW = 2880, kH = 1440;

// Panorama pixel of a world direction, by the camera's conventions.
void panoPixel(const orx::tP4D& d, double* column, double* row)
{
    double lon = 0, lat = 0;
    orx::VirtualCamera::vectorAngles(d, &lon, &lat);
    if (lon < 0)
        lon += 2 * kPi;
    *column = lon / (2 * kPi) * kW;
    *row = (kPi / 2 - lat) / kPi * kH;
}

double columnDistance(double a, double b)
{
    double d = std::fabs(a - b);
    return std::min(d, kW - d);
}

TEST(ProjectionView, PlanarAndKeystoneViewsMapLikeTheVirtualCamera)
{
    orx::PanoImage pano(kW, kH, orx::PT_BGRA8);
    orx::PanoramaTransform t(&pano, 0, orx::_map_section{0, 2 * kPi, -kPi / 2, kPi / 2}, 4, nullptr);
    struct Case {
        int type;
        double pan, tilt, hfov;
    } cases[] = {
        {1, 100, 0, 60}, {1, 100, 20, 70}, {1, 350, -35, 100}, {1, 5, 60, 40},
        {256, 100, 20, 70}, {256, 200, -40, 90}, {256, 30, 55, 50},
    };
    const int w = 320, h = 240;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " view " << c.pan << "/" << c.tilt << "/" << c.hfov);
        t.setCheckContraints(false);
        t.setDstProjectionType(c.type);
        t.setRenderSize(w, h);
        t.setView(c.pan, c.tilt, c.hfov);
        orx::VirtualCamera cam = t.camera();
        cam.setDstSize(w, h);
        const orx::OxRenderer::mappingTransform inverse =
            c.type == 1 ? cam.getInverseMapping(w, h) : cam.getInverseKeystoneMapping(w, h);
        const orx::OxRenderer::Mapper mapper(true, orx::OxRenderer::mappingTransform(), inverse);
        for (bool approximate : {false, true}) {
            const Grab g = mapView(t, w, h, approximate);
            double worst = 0;
            for (int y = 0; y < h; y += 7)
                for (int x = 0; x < w; x += 7) {
                    orx::_t2DR p{double(x), double(y), 0.0};
                    ASSERT_TRUE(mapper.inverseTransform(p));
                    double col = 0, row = 0;
                    panoPixel(orx::tP4D{p.x, p.y, p.z, 0.0}, &col, &row);
                    const orx::_t2DR& e = g.points[size_t(y) * w + x];
                    ASSERT_GE(e.z, 0.0) << x << "," << y;
                    // Distance on the sphere in panorama pixels: a column
                    // near a pole is a short way.
                    const double lat = (kH / 2.0 - row) / kH * kPi;
                    worst = std::max({worst, columnDistance(e.x, col) * std::cos(lat), std::fabs(e.y - row)});
                }
            // The preview's approximate mapping interpolates between exact
            // grid rows; it must stay within half a pixel of the camera.
            EXPECT_LT(worst, approximate ? 0.5 : 1e-6) << (approximate ? "approximate" : "exact");
        }
    }
}

// Dark lines about 3 pixels wide on white, fully opaque: along the
// meridians every 30 degrees, or along the equator.
void drawGrid(orx::PanoImage& pano, bool meridians)
{
    const double perDeg = kW / 360.0;
    for (int y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pano.rows[y]);
        const double dy = std::fabs((y + 0.5) - kH / 2.0);
        for (int x = 0; x < kW; ++x) {
            const double m = std::fmod((x + 0.5) / perDeg, 30.0);
            const double d = meridians ? std::min(m, 30.0 - m) * perDeg : dy;
            const double ink = std::clamp(2.0 - d, 0.0, 1.0); // 1 within 1 px, none from 2 px
            const int v = int(255 - 255 * ink + 0.5);
            row[x] = uint32_t(v) | uint32_t(v) << 8 | uint32_t(v) << 16;
        }
    }
}

double darkness(const QImage& img, int x, int y)
{
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
        return 0;
    // Interpolating white with white may give 254: not ink.
    const double d = 255.0 - qRed(img.pixel(x, y));
    return d > 8 ? d : 0;
}

// Least-squares line through the points; the largest residual.
double worstResidual(const std::vector<std::pair<double, double>>& pts, double* slope)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto [u, v] : pts) {
        sx += u;
        sy += v;
        sxx += u * u;
        sxy += u * v;
    }
    const double n = double(pts.size());
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double a = (sy - b * sx) / n;
    double worst = 0;
    for (auto [u, v] : pts)
        worst = std::max(worst, std::fabs(a + b * u - v));
    if (slope)
        *slope = b;
    return worst;
}

TEST(ProjectionView, GreatCirclesOfTheGridStayStraightAndKeystoneKeepsMeridiansVertical)
{
    orx::PanoImage meridians(kW, kH, orx::PT_BGRA8), equator(kW, kH, orx::PT_BGRA8);
    drawGrid(meridians, true);
    drawGrid(equator, false);
    struct Case {
        int type;
        double pan, tilt, hfov;
        bool verticalMeridians; // keystone views keep meridians parallel to the columns
    } cases[] = {
        {1, 105, 0, 60, true},    // level planar: meridians vertical anyway
        {1, 105, -15, 70, false}, // tilted planar: meridians converge, still straight
        {1, 200, 25, 90, false},
        {256, 105, -15, 70, true},
        {256, 200, 18, 80, true},
    };
    QImage bitmap(802, 602, QImage::Format_RGB32);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " view " << c.pan << "/" << c.tilt << "/" << c.hfov);
        for (orx::PanoImage* pano : {&meridians, &equator}) {
            orx::PanoramaTransform t(pano, 0, orx::_map_section{0, 2 * kPi, -kPi / 2, kPi / 2}, 4, nullptr);
            t.setCheckContraints(false);
            t.setDstProjectionType(c.type);
            t.setView(c.pan, c.tilt, c.hfov);
            const PreviewPlacement placed =
                renderProjectionPreview(t, pano, &bitmap, 800, 600, orx::IM_BILINEAR, true, 0xFF000000u, nullptr);
            ASSERT_TRUE(placed.drawn);
            ASSERT_EQ(placed.width, 800);
            ASSERT_EQ(placed.rows, 600);
            const int x0 = placed.xOffset, y0 = placed.yOffset;
            if (pano == &meridians) {
                // Each meridian crossing the middle row, followed up and down
                // by the ink centroid of each row.
                int lines = 0;
                double leaning = 0;
                const int mid = y0 + 300;
                for (int x = x0 + 20; x < x0 + 780; ++x) {
                    if (!(darkness(bitmap, x, mid) > 60 && darkness(bitmap, x - 1, mid) <= 60))
                        continue;
                    std::vector<std::pair<double, double>> pts;
                    for (int dir : {-1, 1}) {
                        double cx = x + 1.5;
                        for (int y = mid; y >= y0 + 2 && y < y0 + 598; y += dir) {
                            double s = 0, sw = 0;
                            for (int k = int(cx) - 6; k <= int(cx) + 6; ++k) {
                                const double d = darkness(bitmap, k, y);
                                s += k * d;
                                sw += d;
                            }
                            if (sw < 200 || int(cx) - 6 < x0 || int(cx) + 6 >= x0 + 800)
                                break;
                            cx = s / sw;
                            pts.emplace_back(double(y), cx);
                        }
                    }
                    if (pts.size() < 500)
                        continue;
                    double slope = 0;
                    EXPECT_LT(worstResidual(pts, &slope), 0.5) << "meridian near column " << x - x0;
                    if (c.verticalMeridians) {
                        EXPECT_LT(std::fabs(slope) * 600, 0.5) << "meridian near column " << x - x0 << " leans";
                    }
                    leaning = std::max(leaning, std::fabs(slope) * 600);
                    ++lines;
                }
                EXPECT_GE(lines, 2);
                if (!c.verticalMeridians) {
                    EXPECT_GT(leaning, 5.0) << "a tilted planar view shows converging verticals";
                }
            } else {
                std::vector<std::pair<double, double>> pts;
                for (int x = x0 + 2; x < x0 + 798; x += 2) {
                    double s = 0, sw = 0;
                    for (int y = y0; y < y0 + 600; ++y) {
                        const double d = darkness(bitmap, x, y);
                        s += y * d;
                        sw += d;
                    }
                    if (sw > 200)
                        pts.emplace_back(double(x), s / sw);
                }
                ASSERT_GT(pts.size(), 300u) << "the equator is in view";
                EXPECT_LT(worstResidual(pts, nullptr), 0.5) << "equator";
            }
        }
    }
}

TEST(ProjectionView, LittlePlanetIsRingsAroundTheNadir)
{
    orx::PanoImage pano(kW, kH, orx::PT_BGRA8);
    orx::PanoramaTransform t(&pano, 0, orx::_map_section{0, 2 * kPi, -kPi / 2, kPi / 2}, 4, nullptr);
    t.setDstProjectionType(8);
    const int w = 300, h = 300; // the nadir at pixel (150, 150)
    t.setRenderSize(w, h);
    for (int zoom : {10, 40}) {
        SCOPED_TRACE(zoom);
        t.setLittlePlanetView(100, 90, zoom);
        const Grab g = mapView(t, w, h, false);
        EXPECT_NEAR(g.points[size_t(150) * w + 150].y, kH, 1.0) << "the centre shows the nadir";
        // Along four rays from the centre the panorama row depends on the
        // radius only and climbs towards the zenith outwards.
        for (int r = 10; r < 150; r += 10) {
            const double right = g.points[size_t(150) * w + 150 + r].y;
            const double left = g.points[size_t(150) * w + 150 - r].y;
            const double down = g.points[size_t(150 + r) * w + 150].y;
            const double up = g.points[size_t(150 - r) * w + 150].y;
            EXPECT_NEAR(left, right, 0.01) << r;
            EXPECT_NEAR(up, right, 0.01) << r;
            EXPECT_NEAR(down, right, 0.01) << r;
            EXPECT_LT(right, g.points[size_t(150) * w + 150 + r - 10].y) << r;
        }
    }
    // A larger zoom shows more of the ground around the nadir.
    t.setLittlePlanetView(100, 90, 10);
    const double at10 = mapView(t, w, h, false).points[size_t(150) * w + 280].y;
    t.setLittlePlanetView(100, 90, 40);
    const double at40 = mapView(t, w, h, false).points[size_t(150) * w + 280].y;
    EXPECT_NE(at10, at40);
}

TEST(ProjectionView, PreviewShowsWhiteOutsideAPartialPanoramaAndTheStoredColourInAFullTurn)
{
    // A red panorama whose right half is transparent.
    orx::PanoImage pano(720, 360, orx::PT_BGRA8);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 720; ++x)
            reinterpret_cast<uint32_t*>(pano.rows[y])[x] = x < 360 ? 0x00FF0000u : 0xFF00FF00u;
    std::vector<orx::PanoImage*> list{&pano};
    for (bool wrap : {false, true})
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "wrap " << wrap << " mode " << mode);
            QImage bitmap(4, 1, QImage::Format_RGB32);
            bitmap.fill(0u);
            _QtPreviewLineInfo info;
            info.images = &list;
            info.bitmap = &bitmap;
            info.mode = mode;
            info.wrap = wrap;
            orx::_t2DR points[4] = {{100.5, 10.5, 1}, {600.5, 10.5, 1}, {100.5, 10.5, -1}, {-50.0, 10.5, 1}};
            mapLinePreviewQImage(0, 0, 0, 4, points, &info);
            EXPECT_EQ(bitmap.pixel(0, 0) & 0xFFFFFFu, 0xFF0000u);
            // In a full turn the nearest sample shows the colour stored under
            // the transparency; the interpolating samplers give no data there.
            EXPECT_EQ(bitmap.pixel(1, 0) & 0xFFFFFFu, wrap && mode == 0 ? 0x00FF00u : 0xFFFFFFu);
            EXPECT_EQ(bitmap.pixel(2, 0) & 0xFFFFFFu, 0xFFFFFFu) << "no source";
            if (mode == 0) {
                EXPECT_EQ(bitmap.pixel(3, 0) & 0xFFFFFFu, 0xFFFFFFu) << "outside the image";
            }
        }
    // A bad image index writes nothing.
    QImage bitmap(1, 1, QImage::Format_RGB32);
    bitmap.fill(0u);
    _QtPreviewLineInfo info;
    info.images = &list;
    info.bitmap = &bitmap;
    orx::_t2DR p{1, 1, 1};
    mapLinePreviewQImage(1, 0, 0, 1, &p, &info);
    EXPECT_EQ(bitmap.pixel(0, 0) & 0xFFFFFFu, 0u);
}

TEST(ProjectionView, TinyCanvasKeepsItsContent)
{
    orx::PanoImage pano(360, 180, orx::PT_BGRA8);
    orx::PanoramaTransform t(&pano, 0, orx::_map_section{0, 2 * kPi, -kPi / 2, kPi / 2}, 4, nullptr);
    for (QSize s : {QSize(2, 100), QSize(100, 2), QSize(1, 1)}) {
        QImage bitmap(s, QImage::Format_RGB32);
        bitmap.fill(0x123456u);
        EXPECT_FALSE(renderProjectionPreview(t, &pano, &bitmap, 2400, 1500, 0, true, 0, nullptr).drawn);
        EXPECT_EQ(bitmap.pixel(0, 0) & 0xFFFFFFu, 0x123456u);
    }
}

TEST(ProjectionView, ResolutionRatingTable)
{
    struct Case {
        double centre, corner;
        ResolutionRating rating;
        const char* text;
    } cases[] = {
        {1.0, 1.0, ResolutionRating::VeryGood, "Sehr gut"},
        {2.5, 1.2, ResolutionRating::VeryGood, "Sehr gut"},
        {1.0, 0.99, ResolutionRating::Good, "Gut"},
        {3.0, 0.1, ResolutionRating::Good, "Gut"},
        {0.99, 1.5, ResolutionRating::Sufficient, "Ausreichend (leicht interpoliert)"},
        {0.5, 0.61, ResolutionRating::Sufficient, "Ausreichend (leicht interpoliert)"},
        {0.5, 0.6, ResolutionRating::Poor, "Schlecht (stark interpoliert bzw. vergrößert)"},
        {0.1, 0.0, ResolutionRating::Poor, "Schlecht (stark interpoliert bzw. vergrößert)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rateResolution(c.centre, c.corner), c.rating) << c.centre << " / " << c.corner;
        EXPECT_EQ(ratingText(c.rating), QString::fromUtf8(c.text));
    }
}

TEST(ProjectionView, ResolutionStepsFallAsTheOutputGrows)
{
    // 2880 columns over 360 degrees: 8 pixels a degree. A 60-degree view of
    // 480 pixels shows one panorama pixel per output pixel at the centre.
    orx::PanoImage pano(kW, kH, orx::PT_BGRA8);
    orx::PanoramaTransform t(&pano, 0, orx::_map_section{0, 2 * kPi, -kPi / 2, kPi / 2}, 4, nullptr);
    t.setCheckContraints(false);
    struct Case {
        int width;
        ResolutionRating rating;
    } cases[] = {{240, ResolutionRating::VeryGood}, {520, ResolutionRating::Good},
                 {560, ResolutionRating::Sufficient}, {1200, ResolutionRating::Poor}};
    for (const Case& c : cases) {
        t.setRenderSize(c.width, c.width * 3 / 4);
        t.setView(100, 0, 60);
        double centre = 0, corner = 0;
        resolutionSteps(t, 100, 0, 60, c.width, c.width * 3 / 4, &centre, &corner);
        EXPECT_NEAR(centre, 480.0 / c.width * (std::tan(30 * kDeg) / (30 * kDeg)), 0.02) << c.width;
        EXPECT_LT(corner, centre) << c.width;
        EXPECT_EQ(rateResolution(centre, corner), c.rating) << c.width << ": " << centre << " / " << corner;
    }
}

TEST(ProjectionView, PanCursorAndPanStep)
{
    struct Cursor {
        int dx, dy, code;
    } cursors[] = {
        {0, 0, 3},     {100, 20, 10}, {100, 30, 16}, {10, 100, 12}, {-100, 20, 9},   {-100, 30, 15},
        {-10, 100, 12}, {0, -100, 11}, {100, -30, 14}, {-100, -30, 13}, {-100, -20, 9}, {20, -100, 11}, {30, -100, 14},
    };
    for (const Cursor& c : cursors)
        EXPECT_EQ(panCursorCode(c.dx, c.dy), c.code) << c.dx << "," << c.dy;

    struct Step {
        double pan, tilt, hfov;
        int dx, dy;
        double ms, pan2, tilt2;
    } steps[] = {
        {100, 0, 60, 200, 0, 1000, 160, 0},    // full offset: one angle of view per second
        {100, 0, 60, 500, 0, 1000, 160, 0},    // offsets clamped to 200
        {100, 0, 60, 0, 0, 1000, 100, 0},      // holding still turns nothing
        {350, 0, 60, 100, 0, 1000, 20, 0},     // pan wraps into [0, 360)
        {10, 170, 40, 0, 200, 500, 10, -170},  // tilt wraps into [-180, 180)
        {10, 0, 60, -100, -50, 100, 7, -1.5},
    };
    for (const Step& s : steps) {
        double pan = s.pan, tilt = s.tilt;
        panStep(&pan, &tilt, s.hfov, s.dx, s.dy, s.ms);
        EXPECT_NEAR(pan, s.pan2, 1e-9) << s.pan << " " << s.dx;
        EXPECT_NEAR(tilt, s.tilt2, 1e-9) << s.tilt << " " << s.dy;
    }
}

} // namespace
