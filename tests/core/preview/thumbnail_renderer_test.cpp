/*
 * Checks the thumbnail view of a multi-row document in its two layouts: the grid, used here with
 * status 1, and the graph of matched images, used with status 5. Each test builds a small document
 * by hand, lets ThumbnailRenderer compute a scale and positions, and compares these with worked
 * numbers, hit tests or canvas pixels. Tests that skip render prepare the layout themselves:
 * updateThumbScale for image sizes, then updateCloudGraph for nodes, edges and the unconnected
 * block, which reads the connected list and the pair sets and so must follow them. The fixture
 * swaps static display settings, which all renderers share, and puts them back after each test.
 */
#include "core/preview/thumbnail_renderer.h"

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/lines/line_drawer.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "tests/core/preview/preview_fixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using orx::DisplayProps;
using orx::PanoImage;
using orx::ThumbnailRenderer;
using orx::_trect;
using orx::_tpointd;
using orx::test::rgb;
using orx::OxMatching::MatchingImgPair;
using orx::OxMatching::PairSet;

// The worked numbers below assume 196: a 400 pixel side scales by 0.49, half a cell is 98, and
// cells repeat every T + 4 = 200 pixels.
constexpr int T = ThumbnailRenderer::THUMBSIZE;

// A multi-row document built by hand: generated images, camera angles,
// the connected list and matched pairs.
struct Multi : orx::PanoramaMultiRow {
    Multi() : PanoramaMultiRow(L"M", 1) {}
    // Appends the image, so its index is the number of images added before it. The returned
    // pointer lets a test change the image further, for example to mark it selected.
    PanoImage* add(int w, int h, uint32_t colour = 0x808080, double yaw = 0, double pitch = 0)
    {
        PanoImage* img = orx::test::flat8(w, h, colour);
        img->orientation.yaw = yaw;
        img->orientation.pitch = pitch;
        getImages()->push_back(img);
        return img;
    }
    // The image must already have been added. The order of these calls fixes the node numbers of
    // the graph, because edges refer to places in the connected list and not to image indices.
    void connect(int index) { getConnectedImages()->push_back(image(index)); }
    // Takes document image indices. A pair only becomes part of a set, and so of the graph, once
    // makeSets has run.
    void link(int a, int b)
    {
        imageMatch()->addMatchingImgPair(new MatchingImgPair(nullptr, a, b, {100, 100}, {100, 100}, 1.0, 1.0,
                                                             nullptr, nullptr));
    }
    // The largest set of the pairs linked so far.
    PairSet* makeSets()
    {
        imageMatch()->createSets();
        return imageMatch()->getLargestImgSet();
    }
};

// Holds the canvas, the scroll position and the saved background colour for one test.
class ThumbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scroll bars are reached through a static pointer, so TearDown clears it to keep one
        // test's setting from reaching the next. The position itself comes from the scroll member.
        DisplayProps::scrollBars = orx::test::Scroll::bars;
        savedBackground = orx::EditorColors::editor_background;
        // The render tests compare pixels outside thumbnails and labels with this exact value.
        orx::EditorColors::editor_background = 0x405060;
    }
    void TearDown() override
    {
        DisplayProps::scrollBars = nullptr;
        orx::EditorColors::editor_background = savedBackground;
    }
    // Measured with the renderer's own font, so the expected positions follow the font metrics of
    // the machine instead of a fixed number.
    int lineHeight(ThumbnailRenderer& r) { return QFontMetrics(*r.labelFont).height(); }

    uint32_t savedBackground = 0;
    orx::test::Scroll scroll;
    DisplayProps props{nullptr, &scroll};
    // QImage leaves new pixels uninitialised, so tests that read colours fill the canvas first.
    QImage canvas{1024, 1200, QImage::Format_RGB32};
};

TEST_F(ThumbTest, ConstructionState)
{
    ThumbnailRenderer r(&canvas);
    EXPECT_EQ(r.canvas, &canvas);
    EXPECT_EQ(r.thumbScale, 1.0);
    // Index 0 is a valid edge and a valid image, so -1 stands for nothing hovered.
    EXPECT_EQ(r.hoveredEdge, -1);
    EXPECT_EQ(r.hoveredImage, -1);
    EXPECT_EQ(r.nodes, nullptr);
    EXPECT_EQ(r.labels, nullptr);
    EXPECT_EQ(r.unconnectedCount, 0);
    EXPECT_EQ(r.unconnectedHeight, 0);
    EXPECT_EQ(r.labelFont->pixelSize(), 11);
    EXPECT_TRUE(r.labelFont->bold());
    EXPECT_EQ(r.txtUnconnected, L"Nicht zugeordnete Bilder: %d");
    EXPECT_EQ(r.txtFair, L"Relativ gut");
    Multi doc;
    // No graph has been built for any document yet, so none may be taken as current.
    EXPECT_FALSE(r.graphValid(&doc));
}

// The scale is 196 divided by the longest side found in the whole document, and at most 1. With
// 400 x 200 and 100 x 800 it is 196 / 800 = 0.245, so the second image becomes 24.5, rounded to
// 25, by 196. Small images are not enlarged, and the 3 x 3 image at scale 0.196 still keeps one
// pixel.
TEST_F(ThumbTest, OneScaleFitsTheLargestImageIntoTheCell)
{
    struct Row {
        std::vector<std::pair<int, int>> sizes;
        double scale;
        int lastW, lastH; // thumbnail of the last image
    } rows[] = {
        {{{100, 50}}, 1.0, 100, 50},
        {{{196, 196}}, 1.0, 196, 196},
        {{{400, 200}}, 0.49, 196, 98},
        {{{400, 200}, {100, 800}}, 0.245, 25, 196},
        {{{300, 100}, {100, 300}}, 196.0 / 300, 65, 196},
        {{{1000, 10}, {3, 3}}, 0.196, 1, 1},
    };
    for (const Row& row : rows) {
        Multi doc;
        for (auto [w, h] : row.sizes)
            doc.add(w, h);
        ThumbnailRenderer r(&canvas);
        // Until this call the scale is the constructor's 1.0, and the rectangles would have the
        // full image size.
        r.updateThumbScale(&doc);
        EXPECT_DOUBLE_EQ(r.thumbScale, row.scale);
        const _trect t = r.getThumbRect(&doc, doc.imageCount() - 1);
        EXPECT_EQ(t.right - t.left, row.lastW);
        EXPECT_EQ(t.bottom - t.top, row.lastH);
        // The rectangle is centred on the origin with integer halves: a width of 25 runs from -12
        // to 13.
        EXPECT_EQ(t.left, -(row.lastW / 2));
        EXPECT_EQ(t.top, -(row.lastH / 2));
    }
}

// A cell's centre is 102 + 200 * column and 102 + 200 * row. With four per row, index 8 falls in
// column 0 of row 2, centre (102, 502), and a margin of 3 widens its rectangle on all four sides.
TEST_F(ThumbTest, GridRectangles)
{
    Multi doc;
    for (int i = 0; i < 9; ++i)
        doc.add(i == 5 ? 101 : 100, i == 5 ? 51 : 50);
    doc.setStatus(1);
    // No render runs here, so the row length has to be set by hand.
    doc.setThumbsPerRow(4);
    ThumbnailRenderer r(&canvas);
    r.updateThumbScale(&doc);
    struct Row {
        int index, margin;
        _trect rect;
    } rows[] = {
        {0, 0, {4 + 98 - 50, 4 + 98 - 25, 4 + 98 + 50, 4 + 98 + 25}},
        {3, 0, {604 + 98 - 50, 77, 604 + 98 + 50, 127}},
        {5, 0, {302 - 50, 302 - 25, 302 + 51, 302 + 26}}, // odd sizes: the extra pixel goes right and down
        {8, 3, {102 - 50 - 3, 502 - 25 - 3, 102 + 50 + 3, 502 + 25 + 3}},
    };
    for (const Row& row : rows) {
        const _trect g = r.getThumbPosition(&doc, row.index, row.margin);
        EXPECT_EQ(g.left, row.rect.left) << row.index;
        EXPECT_EQ(g.top, row.rect.top) << row.index;
        EXPECT_EQ(g.right, row.rect.right) << row.index;
        EXPECT_EQ(g.bottom, row.rect.bottom) << row.index;
    }
}

TEST_F(ThumbTest, GridHitTestIsHalfOpenAndScrolls)
{
    Multi doc;
    for (int i = 0; i < 6; ++i)
        doc.add(100, 50);
    doc.setStatus(1);
    doc.setThumbsPerRow(4);
    ThumbnailRenderer r(&canvas);
    r.updateThumbScale(&doc);
    // Index 5 is column 1 of row 1, centre (302, 302).
    const _trect g = r.getThumbPosition(&doc, 5, 0); // 252, 277, 352, 327
    struct Row {
        int x, y, hit;
    } rows[] = {
        {g.left, g.top, 5}, {g.right - 1, g.bottom - 1, 5}, {g.right, g.top, -1}, {g.left, g.bottom, -1},
        {g.left - 1, g.top, -1}, {0, 0, -1}, {102, 102, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.hitsThumb(row.x, row.y, &doc, &props), row.hit) << row.x << "," << row.y;
    // Hit tests take window coordinates and add the scroll position: (202, 257) plus (50, 20) is
    // the corner (252, 277) of image 5. The second point lands at content x 401, in the gap before
    // the next thumbnail.
    scroll.h = 50;
    scroll.v = 20;
    EXPECT_EQ(r.hitsThumb(g.left - 50, g.top - 20, &doc, &props), 5);
    EXPECT_EQ(r.hitsThumb(g.right - 1, g.top, &doc, &props), -1);
}

// Both counts come from the width divided by 200 and never fall below 4. They differ at exact
// multiples: for 1400 pixels SizeUpdate gives 7 while render gives 6, and render needs 1401 for
// the seventh.
TEST_F(ThumbTest, ThumbnailsPerRowFromTheCanvasWidth)
{
    struct Row {
        int width, bySizeUpdate, byRender;
    } rows[] = {{1000, 5, 4}, {799, 4, 4}, {400, 4, 4}, {1400, 7, 6}, {1401, 7, 7}};
    for (const Row& row : rows) {
        Multi doc;
        doc.add(50, 50);
        doc.setStatus(1);
        QImage c(row.width, 300, QImage::Format_RGB32);
        ThumbnailRenderer r(&c);
        r.SizeUpdate(&doc, &props);
        EXPECT_EQ(doc.getThumbsPerRow(), row.bySizeUpdate) << row.width;
        orx::LineDrawerQt drawer(&c, false);
        // A QRect built from two points includes both, so this one is a pixel wider and higher
        // than the canvas.
        r.render(&doc, &props, &c, QRect(QPoint(0, 0), QPoint(row.width, 300)), &drawer);
        EXPECT_EQ(doc.getThumbsPerRow(), row.byRender) << row.width;
    }
    // Another document kind is left alone.
    orx::test::TestPano single;
    ThumbnailRenderer r(&canvas);
    r.SizeUpdate(&single, &props);
    EXPECT_EQ(r.thumbScale, 1.0);
}

TEST_F(ThumbTest, ErrorColoursAndQualityWords)
{
    // Errors up to 0.4 are pure green and from 2.0 pure red, with a linear blend between. 1.2 lies
    // halfway, (1.2 - 0.4) / 1.6 = 0.5, which gives 0x80 of each. NaN must still yield a defined
    // colour.
    struct Colour {
        double error;
        int colour;
    } colours[] = {{0.0, 0x00FF00}, {0.3, 0x00FF00}, {0.4, 0x00FF00}, {1.2, 0x808000}, {2.0, 0xFF0000},
                   {2.5, 0xFF0000}, {NAN, 0x00FF00}};
    for (const Colour& c : colours)
        EXPECT_EQ(ThumbnailRenderer::getRMSERColor(c.error), c.colour) << c.error;

    ThumbnailRenderer r(&canvas);
    // A limit belongs to the worse word: 0.79 is still "Gut" while 0.8 is "Relativ gut", and 2.0
    // is already "Schlecht".
    struct Word {
        double error;
        const wchar_t* text;
    } words[] = {{0.39, L"0.39 % / Qualität der Übereinstimmung: Sehr gut"},
                 {0.79, L"0.79 % / Qualität der Übereinstimmung: Gut"},
                 {0.8, L"0.80 % / Qualität der Übereinstimmung: Relativ gut"},
                 {1.99, L"1.99 % / Qualität der Übereinstimmung: Nicht gut"},
                 {2.0, L"2.00 % / Qualität der Übereinstimmung: Schlecht"}};
    for (const Word& w : words) {
        PairSet set;
        set.rmsError = w.error;
        EXPECT_EQ(r.getHeadline_2(&set), std::wstring(L"Mittlere Abweichung ") + w.text);
    }
    // Without a set the headline still has its full form, with an error of zero and a dash for the
    // word.
    EXPECT_EQ(r.getHeadline_2(nullptr), L"Mittlere Abweichung 0.00 % / Qualität der Übereinstimmung: -");

    // A damaged translation with stray conversions is filled, never formatted.
    r.txtQuality = L"%s %n %.2f %ls %d";
    PairSet set;
    set.rmsError = 1.0;
    // The error goes in for %.2f and for %d, the quality word for %ls, while %s and %n stay in the
    // text as they are.
    EXPECT_EQ(r.getHeadline_2(&set), L"%s %n 1.00 Relativ gut 1.00");

    wchar_t buf[8];
    // The last argument is the buffer size including the terminator, so a size of 3 leaves room
    // for the two characters "12".
    ThumbnailRenderer::getLabelText(12.345, buf, 8);
    EXPECT_EQ(std::wstring(buf), L"12.35%");
    ThumbnailRenderer::getLabelText(12.345, buf, 3);
    EXPECT_EQ(std::wstring(buf), L"12");
}

// Up to four nodes share a fixed 512 x 480 frame. From five on the frame is 1024 wide and its
// height grows with the count: 281 for 5 nodes, 562 for 10.
TEST_F(ThumbTest, GraphFrameByNodeCount)
{
    struct Row {
        int n, w, h;
    } rows[] = {{1, 512, 480}, {4, 512, 480}, {5, 1024, 281}, {10, 1024, 562}};
    for (const Row& row : rows) {
        const orx::tpoint f = ThumbnailRenderer::getCloudSize(98, row.n);
        EXPECT_EQ(f.x, row.w) << row.n;
        EXPECT_EQ(f.y, row.h) << row.n;
    }
}

TEST_F(ThumbTest, ForceFunctions)
{
    // The force functions read these two globals, so they must be set before the calls. Twice the
    // core radius, 235.2, is where attraction begins and where repulsion changes its formula.
    orx::_core_radius = 1.2 * 98;
    orx::_area = 1024.0 * 281;
    const double k = 50;
    EXPECT_EQ(orx::f_a(235.1, k), 0.0); // inside the core: no attraction
    EXPECT_DOUBLE_EQ(orx::f_a(235.2, k), 235.2 * 235.2 / k);
    // Within the core the push is k * k / ln(d / 2), here 2500 / ln 50, about 639. Further out it
    // is k * k / d, about 8.3 at 300, and it ends beyond the square root of the area, about 536.
    EXPECT_DOUBLE_EQ(orx::f_r(100, k), k * k / std::log(50.0));
    EXPECT_DOUBLE_EQ(orx::f_r(300, k), k * k / 300);
    EXPECT_EQ(orx::f_r(std::sqrt(orx::_area) + 1, k), 0.0);
    // Around the pole of ln(d / 2) and below it the push stays finite and positive.
    for (double d : {0.0, 0.5, 1.0, 1.9, 2.0, 2.1, 3.0, 5.0}) {
        // ln(d / 2) is zero at 2 and negative below, which would make the push infinite or turn it
        // into a pull. The result has to stay within 0 and k * k = 2500, even for two nodes at the
        // same place.
        const double f = orx::f_r(d, k);
        EXPECT_TRUE(std::isfinite(f)) << d;
        EXPECT_GT(f, 0.0) << d;
        EXPECT_LE(f, k * k) << d;
    }
    EXPECT_DOUBLE_EQ(orx::cool(100), 98.5);
    EXPECT_DOUBLE_EQ(orx::length({3, 4}), 5);
    EXPECT_DOUBLE_EQ(orx::normalize({3, 4}).y, 0.8);
    // A zero vector has no direction. It comes back as zero, since dividing by its length would
    // give NaN and spread through the layout.
    EXPECT_EQ(orx::normalize({0, 0}).x, 0.0);
    // 1 * 4 - 2 * 3 = -2.
    EXPECT_DOUBLE_EQ(orx::determinante({1, 2}, {3, 4}), -2);
}

TEST_F(ThumbTest, SegmentGeometry)
{
    _tpointd out{};
    EXPECT_TRUE(ThumbnailRenderer::intersects({0, 0}, {10, 0}, {5, -5}, {5, 5}, &out));
    EXPECT_DOUBLE_EQ(out.x, 5);
    EXPECT_DOUBLE_EQ(out.y, 0);
    EXPECT_FALSE(ThumbnailRenderer::intersects({0, 0}, {10, 0}, {0, 1}, {10, 1}, &out));   // parallel
    EXPECT_FALSE(ThumbnailRenderer::intersects({0, 0}, {10, 0}, {10, 1}, {0, 1}, &out));   // anti-parallel
    EXPECT_FALSE(ThumbnailRenderer::intersects({0, 0}, {10, 0}, {20, -5}, {20, 5}, &out)); // beyond the end

    struct Row {
        _tpointd from, to, at;
    } rows[] = {
        {{0, 0}, {100, 0}, {10, 0}},   // right edge
        {{0, 0}, {-100, 0}, {-10, 0}}, // left edge
        {{0, 0}, {0, -100}, {0, -10}}, // top edge
        {{0, 0}, {0, 100}, {0, 10}},   // bottom edge
        {{0, 0}, {5, 5}, {-10, -10}},  // ends inside: (left, top)
    };
    for (const Row& row : rows) {
        _trect box{-10, -10, 10, 10};
        // The box lies around the start point, and the result is where the segment leaves it. When
        // both ends are inside there is no crossing, and the left top corner returned instead is
        // not a point of the segment.
        const _tpointd p = ThumbnailRenderer::intersection(row.from, row.to, &box);
        EXPECT_DOUBLE_EQ(p.x, row.at.x);
        EXPECT_DOUBLE_EQ(p.y, row.at.y);
    }
}

// n connected images in a chain of pairs, spread over the sphere, and extra
// images outside the set.
void buildGraph(Multi& doc, int n, int extra, bool coincident = false)
{
    // Widths cycle through 120, 130 and 140. Image 3 gets yaw 141 and pitch 33, for example, and
    // yaw does not repeat within 360 images because 47 and 360 share no factor. The coincident
    // case puts every image at yaw 0 and pitch 0.
    for (int i = 0; i < n + extra; ++i)
        doc.add(120 + 10 * (i % 3), 80, 0x102030 + 0x101010 * uint32_t(i % 8), coincident ? 0 : (i * 47) % 360,
                coincident ? 0 : ((i * 31) % 120) - 60);
    // Connecting in document order makes node number and image index equal, which the tests below
    // rely on. Images from n on stay unconnected.
    for (int i = 0; i < n; ++i)
        doc.connect(i);
    for (int i = 0; i + 1 < n; ++i)
        doc.link(i, i + 1);
    // A single image has no pair, so no set is created and the graph has to cope without one.
    if (n > 1)
        doc.makeSets();
    doc.setStatus(5);
}

// The block uses the width of the graph frame: up to four connected images give 512 / 200 = 2
// places per row, more give 1024 / 200 = 5.
TEST_F(ThumbTest, UnconnectedBlockRows)
{
    struct Row {
        int connected, unconnected, perRow, rows;
    } rows[] = {{3, 3, 2, 2}, {4, 1, 2, 1}, {5, 7, 5, 2}, {6, 5, 5, 1}, {2, 0, 2, 0}};
    for (const Row& row : rows) {
        Multi doc;
        buildGraph(doc, row.connected, row.unconnected);
        ThumbnailRenderer r(&canvas);
        r.updateThumbScale(&doc);
        r.updateCloudGraph(&doc);
        const int h = lineHeight(r);
        SCOPED_TRACE(testing::Message() << row.connected << " + " << row.unconnected);
        ASSERT_EQ(r.unconnectedCount, row.unconnected);
        // One text line, 8 pixels and a full cell for the first row, then 200 pixels for each
        // further row. Three images at two per row need h + 8 + 196 + 200. With no unconnected
        // image the block takes no height at all.
        EXPECT_EQ(r.unconnectedHeight, row.rows ? h + 8 + T + (row.rows - 1) * (T + 4) : 0);
        for (int s = 0; s < row.unconnected; ++s) {
            // Places are filled in document order. Place 2 with two per row starts the second row,
            // at x 104 and y 304 + h.
            EXPECT_EQ(r.unconnected[s], row.connected + s);
            EXPECT_DOUBLE_EQ(r.unconnectedPos[s].x, s % row.perRow * 200 + 100 + 4);
            EXPECT_DOUBLE_EQ(r.unconnectedPos[s].y, s / row.perRow * 200 + 100 + h + 4);
            EXPECT_FALSE(r.isConnected(row.connected + s));
        }
        for (int i = 0; i < row.connected; ++i) {
            EXPECT_TRUE(r.isConnected(i));
            // Connected thumbnails keep clear of the block and also of the headline line drawn
            // directly below it.
            EXPECT_GE(r.getThumbPosition(&doc, i, 0).top, r.unconnectedHeight + h + 12);
        }
    }
}

TEST_F(ThumbTest, EdgesUseConnectedListIndices)
{
    Multi doc;
    for (int i = 0; i < 4; ++i)
        doc.add(100, 100, 0x808080, i * 90.0, 0);
    // The list order 2, 0, 1 differs from the document order on purpose: image 2 becomes node 0,
    // image 0 node 1 and image 1 node 2.
    doc.connect(2);
    doc.connect(0);
    doc.connect(1);
    doc.link(0, 2);
    doc.link(2, 1);
    doc.makeSets();
    doc.setStatus(5);
    ThumbnailRenderer r(&canvas);
    r.updateCloudGraph(&doc);
    ASSERT_EQ(r.edgeCount, 2);
    // The pair of images 0 and 2 becomes the edge from node 1 to node 0, and the pair 2 and 1 the
    // edge from node 0 to node 2. Image 3 is in no pair and goes to the block.
    EXPECT_EQ(r.edges[0].imgA, 1);
    EXPECT_EQ(r.edges[0].imgB, 0);
    EXPECT_EQ(r.edges[1].imgA, 0);
    EXPECT_EQ(r.edges[1].imgB, 2);
    EXPECT_EQ(r.unconnectedCount, 1);
    EXPECT_EQ(r.unconnected[0], 3);
}

TEST_F(ThumbTest, LayoutIsRepeatableAndStaysInsideTheGraphArea)
{
    struct Row {
        int n, extra;
        bool coincident;
    } rows[] = {{1, 0, false}, {1, 2, true}, {2, 0, true}, {3, 1, false}, {5, 7, false}, {8, 0, false},
                {6, 0, true}, {12, 3, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.n << " nodes, coincident " << row.coincident);
        Multi doc;
        buildGraph(doc, row.n, row.extra, row.coincident);
        ThumbnailRenderer r(&canvas);
        r.updateThumbScale(&doc);
        r.updateCloudGraph(&doc);
        std::vector<_tpointd> first(r.nodes, r.nodes + row.n);
        // Moves the shared random sequence on between the two layouts, so a layout that depended
        // on its state would come out differently.
        std::rand(); // other users of the generator do not change the layout
        ThumbnailRenderer again(&canvas);
        again.updateThumbScale(&doc);
        again.updateCloudGraph(&doc);
        for (int i = 0; i < row.n; ++i) {
            EXPECT_EQ(first[size_t(i)].x, again.nodes[i].x);
            EXPECT_EQ(first[size_t(i)].y, again.nodes[i].y);
            ASSERT_TRUE(std::isfinite(r.nodes[i].x) && std::isfinite(r.nodes[i].y));
        }
        // Images with the same camera angles start without a direction between them, so this
        // checks that the layout still separates them.
        for (int i = 0; i < row.n; ++i)
            for (int j = i + 1; j < row.n; ++j)
                EXPECT_FALSE(r.nodes[i].x == r.nodes[j].x && r.nodes[i].y == r.nodes[j].y) << i << "," << j;
        // Covers the unconnected images too: block and nodes together must fit the size stored in
        // the document.
        for (int i = 0; i < row.n + row.extra; ++i) {
            const _trect t = r.getThumbPosition(&doc, i, 0);
            EXPECT_GE(t.left, 0) << i;
            EXPECT_GE(t.top, 0) << i;
            EXPECT_LE(t.right, doc.graphWidth()) << i;
            EXPECT_LE(t.bottom, doc.graphHeight()) << i;
        }
    }
}

TEST_F(ThumbTest, GridRenderDrawsThumbnailsAndFramesTheSelection)
{
    Multi doc;
    doc.add(100, 50, 0xC08040);
    doc.add(100, 50, 0x20A0E0)->selected = true;
    doc.setStatus(1);
    // No current image, so that the selection frame is the only mark to be found.
    doc.setCurrentIndex(-1);
    canvas.fill(0);
    ThumbnailRenderer r(&canvas);
    orx::LineDrawerQt drawer(&canvas, false);
    r.render(&doc, &props, &canvas, QRect(QPoint(0, 0), QPoint(1024, 1200)), &drawer);
    // Read after render, which sets the number of thumbnails per row from the canvas, so the
    // rectangles match what was drawn.
    const _trect a = r.getThumbPosition(&doc, 0, 0), b = r.getThumbPosition(&doc, 1, 0);
    EXPECT_EQ(rgb(canvas, (a.left + a.right) / 2, (a.top + a.bottom) / 2), 0xC08040u);
    EXPECT_EQ(rgb(canvas, (b.left + b.right) / 2, (b.top + b.bottom) / 2), 0x20A0E0u);
    // The frame covers the top row of the thumbnail itself. The mask drops the alpha byte, as rgb
    // compares colour only.
    EXPECT_EQ(rgb(canvas, (b.left + b.right) / 2, b.top), orx::EditorColors::img_selected & 0xFFFFFFu);
    EXPECT_NE(rgb(canvas, (a.left + a.right) / 2, a.top), orx::EditorColors::img_selected & 0xFFFFFFu);
    EXPECT_EQ(rgb(canvas, 2, 2), 0x405060u);
    EXPECT_EQ(rgb(canvas, 900, 900), 0x405060u);
    // The canvas was filled with zero, alpha included, so render itself has to write the opaque
    // alpha byte.
    EXPECT_EQ(canvas.pixel(900, 900) >> 24, 0xFFu); // ready for Qt
}

TEST_F(ThumbTest, GraphRenderLabelsAndEdgeHits)
{
    Multi doc;
    buildGraph(doc, 3, 1);
    PairSet* set = doc.imageMatch()->getLargestImgSet();
    ASSERT_NE(set, nullptr);
    // The errors are set before render, which draws the labels and the quality box from them. The
    // set's own 1.2 differs from both pairs, so the box colour shows which value was used.
    set->pairs[0]->rmsError = 0.3;
    set->pairs[1]->rmsError = 2.5;
    set->rmsError = 1.2;
    canvas.fill(0);
    ThumbnailRenderer r(&canvas);
    orx::LineDrawerQt drawer(&canvas, false);
    const QRect all(QPoint(0, 0), QPoint(1024, 1200));
    r.render(&doc, &props, &canvas, all, &drawer);
    ASSERT_EQ(r.labelCount, 2);
    for (int k = 0; k < 2; ++k) {
        const _trect box = r.labels[k].r;
        EXPECT_EQ(r.labels[k].imgA, k);
        EXPECT_EQ(r.labels[k].imgB, k + 1);
        EXPECT_EQ(rgb(canvas, box.left + 1, box.top + 1), 0xFFFFFFu);
        // Start values that no hit or miss returns, so a missing write shows up.
        int a = -5, b = -5;
        EXPECT_EQ(r.hitsEdge(box.left, box.top, &doc, &props, &a, &b), k); // the border hits
        EXPECT_EQ(a, k);
        EXPECT_EQ(b, k + 1);
        // Label boxes include their right and bottom edge, unlike thumbnails, which end one pixel
        // before it.
        EXPECT_EQ(r.hitsEdge(box.right, box.bottom, &doc, &props, &a, &b), k);
    }
    int a = 0, b = 0;
    EXPECT_EQ(r.hitsEdge(-5, -5, &doc, &props, &a, &b), -1);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);

    // Thumbnails: connected ones at their nodes, the unconnected one in the block.
    for (int i = 0; i < 4; ++i) {
        const _trect t = r.getThumbPosition(&doc, i, 0);
        EXPECT_EQ(r.hitsThumb((t.left + t.right) / 2, (t.top + t.bottom) / 2, &doc, &props), i);
        // What lies beside the thumbnail depends on the layout, so the test only asks that image i
        // itself is not hit.
        EXPECT_EQ(r.hitsThumb(t.right, (t.top + t.bottom) / 2, &doc, &props) == i, false);
    }

    // Quality box in the colour of the set's error, with cut corners.
    const QFontMetrics fm(*r.labelFont);
    const int h = fm.height(), U = r.unconnectedHeight;
    // The quality box starts to the right of the headline with the image count, so its left edge
    // follows from that text's width in the same font.
    const int w2 = fm.horizontalAdvance(QStringLiteral("Im Panorama enthaltene Bilder: 3 -  xy"));
    const int left = w2 + 8, top = U + 8;
    // The box reaches 4 pixels left and 2 pixels above the text position, and its corner pixels
    // are left out. The colour is the blend for error 1.2.
    EXPECT_EQ(rgb(canvas, left - 3, top - 2), 0x808000u);
    EXPECT_EQ(rgb(canvas, left - 4, top - 2), 0x405060u);
    EXPECT_EQ(rgb(canvas, left - 4, top + h + 1), 0x405060u);
    EXPECT_EQ(rgb(canvas, left - 4, top + h), 0x808000u);

    // A hovered edge past the label table highlights nothing.
    QImage plain = canvas.copy();
    // There are two labels, so 7 is an index that a hover from an earlier, larger graph could
    // leave behind.
    r.hoveredEdge = 7;
    r.render(&doc, &props, &canvas, all, &drawer);
    // Comparing the whole canvas also shows that drawing the same state twice gives the same
    // picture, so the change further down can only come from the hover.
    EXPECT_EQ(canvas, plain);
    // A hovered edge inside it does.
    r.hoveredEdge = 1;
    r.render(&doc, &props, &canvas, all, &drawer);
    EXPECT_NE(canvas, plain);
    const _trect box = r.labels[1].r;
    EXPECT_EQ(rgb(canvas, box.left, (box.top + box.bottom) / 2), orx::EditorColors::img_hover & 0xFFFFFFu);
}

TEST_F(ThumbTest, GraphWithoutASetOrImages)
{
    // Connected images but no pairs: no edges, a green quality box reading "-".
    Multi doc;
    // One connected image without a pair, so the document has no set, and the error counts as 0,
    // which is green.
    buildGraph(doc, 1, 2);
    canvas.fill(0);
    ThumbnailRenderer r(&canvas);
    orx::LineDrawerQt drawer(&canvas, false);
    r.render(&doc, &props, &canvas, QRect(QPoint(0, 0), QPoint(1024, 1200)), &drawer);
    EXPECT_EQ(r.edgeCount, 0);
    EXPECT_EQ(r.labelCount, 0);
    const QFontMetrics fm(*r.labelFont);
    const int w2 = fm.horizontalAdvance(QStringLiteral("Im Panorama enthaltene Bilder: 1 -  xy"));
    EXPECT_EQ(rgb(canvas, w2 + 8 - 3, r.unconnectedHeight + 8), 0x00FF00u);

    // Nothing connected at all: every image in the block, no crash.
    Multi none;
    for (int i = 0; i < 3; ++i)
        none.add(50, 50);
    none.setStatus(5);
    ThumbnailRenderer r2(&canvas);
    r2.render(&none, &props, &canvas, QRect(QPoint(0, 0), QPoint(1024, 1200)), &drawer);
    EXPECT_EQ(r2.unconnectedCount, 3);
    // The first place of the block, at (104, 104 + h), belongs to image 0.
    EXPECT_EQ(r2.hitsThumb(104, 100 + QFontMetrics(*r2.labelFont).height() + 4, &none, &props), 0);

    // Hit tests before any graph exist find nothing.
    ThumbnailRenderer fresh(&canvas);
    int a, b;
    // The document has status 5, but this renderer has built no nodes or labels for it, so both
    // tests must stop before reading them.
    EXPECT_EQ(fresh.hitsThumb(100, 100, &doc, &props), -1);
    EXPECT_EQ(fresh.hitsEdge(100, 100, &doc, &props, &a, &b), -1);
    // Without a drawer or canvas nothing is drawn.
    fresh.render(&doc, &props, &canvas, QRect(0, 0, 10, 10), nullptr);
    fresh.render(&doc, &props, nullptr, QRect(0, 0, 10, 10), &drawer);
}

TEST_F(ThumbTest, DiamondCap)
{
    QImage c(20, 20, QImage::Format_RGB32);
    c.fill(0);
    orx::LineDrawerQt drawer(&c, false);
    _tpointd p{10, 10};
    ThumbnailRenderer::drawCap(&drawer, &p, 0xFF0000);
    // The cap reaches 3 pixels from its centre, here checked at the upper, right and lower tips.
    EXPECT_EQ(rgb(c, 10, 7), 0xFF0000u);
    EXPECT_EQ(rgb(c, 13, 10), 0xFF0000u);
    EXPECT_EQ(rgb(c, 10, 13) , 0xFF0000u);
    EXPECT_EQ(rgb(c, 0, 0), 0u);
}

} // namespace

namespace {

// After a render the working images have no pixels left; the grid draws
// each image from the document's thumbnail instead of leaving it empty.
TEST_F(ThumbTest, ImagesWithoutPixelsAreDrawnFromTheDocumentsThumbnails)
{
    // Derives from Multi to reach the document's own thumbnail list, which release fills by hand.
    struct Released : Multi {
        void release(int i, uint32_t thumbColour)
        {
            // Grows the list with null entries until index i exists, so images before it may have
            // no thumbnail.
            while (int(thumbnails_.size()) <= i)
                thumbnails_.push_back(nullptr);
            thumbnails_[size_t(i)] = orx::test::flat8(40, 20, thumbColour);
            // The image stays in the document and keeps its index, only its pixels go.
            image(i)->freeMemory();
        }
    } doc;
    doc.add(400, 200, 0x102030);
    doc.add(400, 200, 0x302010);
    doc.release(0, 0x00A0B0C0);
    canvas.fill(0);
    // 100 x 50, the same 2:1 shape as the 40 x 20 thumbnail, with its centre at (60, 35).
    orx::_trect dest{10, 10, 110, 60};
    ThumbnailRenderer::renderImage(&doc, &props, &canvas, 0, &dest, nullptr);
    EXPECT_EQ(orx::test::word(canvas, 60, 35) & 0xFFFFFFu, 0xA0B0C0u);
    EXPECT_EQ(ThumbnailRenderer::pixelsOf(&doc, 0), doc.thumbnail(0));
    EXPECT_EQ(ThumbnailRenderer::pixelsOf(&doc, 1), doc.image(1)); // its own pixels first
    // Index 2 is past the two images and yields null instead of reading beyond the lists.
    EXPECT_EQ(ThumbnailRenderer::pixelsOf(&doc, 2), nullptr);
}

} // namespace
