// Poster geometry without a printer: unit conversions with each axis's own
// metrics, the border rectangle and its clamp, page counts, the nine
// positions, size steps, the image part of each page with and without
// overlap, the strip plan of the print, and the "Print" settings section
// with its defaults and clamps.

#include "app/dialogs/poster_layout.h"

#include "app/shell/host/settings_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 2400 printer pixels on 254 mm across: 240 pixels an inch.
PrinterMetrics square()
{
    return {2400, 3400, 254, 359.83};
}

PosterLayout layoutWith(PrinterMetrics m, double border, int unit)
{
    PosterLayout l;
    l.metrics = m;
    l.borderUnit = unit;
    for (double& b : l.borders)
        b = border;
    return l;
}

TEST(PosterLayout, BordersTurnIntoPrinterPixelsWithTheirOwnAxis)
{
    struct Case {
        PrinterMetrics m;
        double border;
        int unit;
        int left, top; // printer pixels
    } cases[] = {
        {square(), 1, 1, 240, 240},           // 1 in on 2400 px / 254 mm
        {square(), 10, 0, 94, 94},            // 10 mm: 94.49 truncated
        {square(), 0, 0, 0, 0},
        {{2400, 1700, 254, 359.83}, 1, 1, 240, 120}, // half the vertical resolution
        {{4800, 1700, 254, 359.83}, 10, 0, 188, 47},
        {{2400, 3400, 0, 0}, 8, 0, 8, 8},     // no millimetres reported: values pass unchanged
    };
    for (const Case& c : cases) {
        const PosterLayout l = layoutWith(c.m, c.border, c.unit);
        SCOPED_TRACE(testing::Message() << c.m.widthPx << "x" << c.m.heightPx << " border " << c.border);
        EXPECT_EQ(l.borderPixels(0), c.left);
        EXPECT_EQ(l.borderPixels(2), c.left);
        EXPECT_EQ(l.borderPixels(1), c.top);
        EXPECT_EQ(l.borderPixels(3), c.top);
        const orx::_trect r = l.GetBorderRect();
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right, c.m.widthPx - c.left);
        EXPECT_EQ(r.bottom, c.m.heightPx - c.top);
    }
}

TEST(PosterLayout, BordersAreCutBackToAThirdOfThePageInTheirOwnAxis)
{
    // Unequal resolutions: the top border must come back through the
    // vertical metrics, or it would be cut to the wrong length.
    PosterLayout l = layoutWith({2400, 1700, 254, 359.83}, 8, 0);
    l.borders[0] = 200; // 1889 px > 800
    l.borders[1] = 200; // 944 px > 566
    EXPECT_TRUE(l.CheckBorder());
    EXPECT_EQ(l.borderPixels(0), 800);
    EXPECT_NEAR(l.borderPixels(1), 1700 / 3, 1);
    EXPECT_NEAR(l.borders[1], 566 * 359.83 / 1700, 0.01);
    EXPECT_DOUBLE_EQ(l.borders[2], 8);
    EXPECT_FALSE(l.CheckBorder()) << "a second pass changes nothing";
    PosterLayout empty = layoutWith({0, 0, 0, 0}, 500, 0);
    EXPECT_FALSE(empty.CheckBorder()) << "nothing while the page has no size";
}

PosterLayout posterOn(int across, int down)
{
    PosterLayout l = layoutWith(square(), 0, 0); // bw 2400, bh 3400
    l.imageWidth = 4000;
    l.imageHeight = 1000;
    l.pagesAcross = across;
    l.pagesDown = down;
    return l;
}

TEST(PosterLayout, PageCountsAndPositions)
{
    struct Count {
        int width, height, across, down;
    } counts[] = {
        {7200, 1800, 3, 1}, {7201, 1800, 4, 1}, {2400, 3400, 1, 1}, {2401, 3401, 2, 2}, {8, 8, 1, 1},
    };
    for (const Count& c : counts) {
        PosterLayout l = posterOn(1, 1);
        l.poster = {0, 0, c.width, c.height};
        l.UpdatePageCount();
        EXPECT_EQ(l.pagesAcross, c.across) << c.width;
        EXPECT_EQ(l.pagesDown, c.down) << c.height;
    }

    // Two pages across (4800) and one down (3400).
    struct Position {
        int width, index, left, top;
    } positions[] = {
        {4700, 0, 0, 0},   {4700, 4, 50, 1700 - 588}, {4700, 8, 100, 2 * (1700 - 588)},
        {4699, 4, 50, 1700 - 588}, {4699, 6, 100, 0}, {4700, 1, 0, 1700 - 588}, {4700, 9, 50, 1700 - 588},
    };
    for (const Position& p : positions) {
        PosterLayout l = posterOn(2, 1);
        l.poster = {0, 0, p.width, 1175};
        l.PositionPosterImg(p.index);
        EXPECT_EQ(l.poster.left, p.left) << p.width << " at " << p.index;
        EXPECT_EQ(l.poster.top, p.top) << p.width << " at " << p.index;
        EXPECT_EQ(l.poster.right - l.poster.left, p.width);
    }
}

TEST(PosterLayout, SizeStepsAndTypedSizes)
{
    PosterLayout l = posterOn(1, 1);
    l.imageWidth = l.imageHeight = 100;
    l.poster = {0, 0, 5, 5};
    EXPECT_TRUE(l.bigger10());
    EXPECT_EQ(l.shownWidth(), 6);
    l.poster = {0, 0, 7, 7};
    EXPECT_FALSE(l.smaller10()) << "-10 % on 7 does nothing";
    EXPECT_EQ(l.shownWidth(), 7);
    l.poster = {0, 0, 1000, 1000};
    EXPECT_TRUE(l.smaller10());
    EXPECT_EQ(l.shownWidth(), 900);
    l.setWidthPixels(0);
    EXPECT_EQ(l.shownWidth(), 8) << "typing 0 gives 8 printer pixels";

    // The shown size is what was typed, however often it is shown again.
    l.setWidthPixels(1234.9);
    EXPECT_EQ(l.shownWidth(), 1234);
    for (int i = 0; i < 3; ++i)
        l.setWidthPixels(l.shownWidth());
    EXPECT_EQ(l.shownWidth(), 1234);
    l.setHeightPixels(500);
    EXPECT_EQ(l.shownHeight(), 500);
    EXPECT_EQ(l.shownWidth(), 500);

    // Whole pages: 2 across of a 4:1 image, 1 down of it.
    PosterLayout w = posterOn(1, 1);
    w.SetPageNumber(2, true);
    EXPECT_EQ(w.shownWidth(), 4800);
    EXPECT_EQ(w.shownHeight(), 1200);
    EXPECT_EQ(w.pagesAcross, 2);
    EXPECT_EQ(w.pagesDown, 1);
    w.SetPageNumber(1, false);
    EXPECT_EQ(w.shownHeight(), 3400);
    EXPECT_EQ(w.pagesAcross, 6);
    w.SetPageNumber(0, true);
    EXPECT_EQ(w.pagesAcross, 6) << "no pages: nothing";

    // Enlarging stops before the page count grows without bound.
    PosterLayout big = posterOn(1, 1);
    big.poster = {0, 0, 2400, 600};
    int steps = 0;
    while (big.bigger10() && steps < 1000)
        ++steps;
    EXPECT_LT(steps, 1000);
    big.UpdatePageCount();
    EXPECT_LE(big.pagesAcross * big.pagesDown, PosterLayout::kMaxPages);
}

TEST(PosterLayout, ImagePartsOfThePages)
{
    // A 3 x 2 poster of a 6000 x 2000 image, borders of 100 printer pixels,
    // placed at the grid origin.
    PosterLayout l = layoutWith({1100, 800, 100, 72.7}, 10, 0); // 11 px/mm: 110 px borders
    l.imageWidth = 6000;
    l.imageHeight = 2000;
    const int bw = l.borderWidth(), bh = l.borderHeight();
    ASSERT_EQ(bw, 880);
    ASSERT_EQ(bh, 580);
    l.poster = {0, 0, 3 * bw - 40, (3 * bw - 40) / 3};
    l.UpdatePageCount();
    ASSERT_EQ(l.pagesAcross, 3);
    ASSERT_EQ(l.pagesDown, 2);
    orx::_trect s, t;
    l.GetImgRect(0, 0, &s, &t, 0);
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(t.left, 110);
    EXPECT_EQ(t.top, 110);
    EXPECT_EQ(t.right, 990);
    // Without overlap the seams lose and double nothing, whether the image
    // is scaled down (here 2.3 image pixels a printer pixel) or up.
    for (int iw : {6000, 2000, 2641, 700})
        for (int column = 0; column + 1 < 3; ++column) {
            PosterLayout k = l;
            k.imageWidth = iw;
            k.imageHeight = iw / 3;
            orx::_trect a, ta, b, tb;
            k.GetImgRect(column, 0, &a, &ta, 0);
            k.GetImgRect(column + 1, 0, &b, &tb, 0);
            EXPECT_EQ(b.left, a.right + 1) << iw << " wide, column " << column;
            k.GetImgRect(column, 1, &b, &tb, 0);
            EXPECT_EQ(b.top, a.bottom + 1) << iw << " wide, column " << column;
        }
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column + 1 < 3; ++column) {
            orx::_trect a, ta, b, tb;
            l.GetImgRect(column, row, &a, &ta, 0);
            l.GetImgRect(column + 1, row, &b, &tb, 0);
            EXPECT_EQ(b.left, a.right + 1) << column << "," << row;
        }
    for (int column = 0; column < 3; ++column) {
        orx::_trect a, ta, b, tb;
        l.GetImgRect(column, 0, &a, &ta, 0);
        l.GetImgRect(column, 1, &b, &tb, 0);
        EXPECT_EQ(b.top, a.bottom + 1) << column;
        EXPECT_EQ(b.bottom, 1999) << "the last row ends with the image";
    }
    l.GetImgRect(2, 1, &s, &t, 0);
    EXPECT_EQ(s.right, 5999);
    EXPECT_EQ(t.right, 110 - 2 * bw + l.poster.right);

    // An overlap of 2 mm (22 px) with a left border of 1 mm (11 px): later
    // pages reach only as far as their border.
    PosterLayout o = l;
    o.borders[0] = 1;
    o.borders[1] = 1;
    o.UpdatePageCount();
    orx::_trect plain, plainT, over, overT;
    o.GetImgRect(1, 1, &plain, &plainT, 0);
    o.GetImgRect(1, 1, &over, &overT, 22);
    EXPECT_EQ(overT.left, 0);
    EXPECT_EQ(overT.top, 0);
    EXPECT_EQ(plainT.left, 11);
    EXPECT_LT(over.left, plain.left);
    EXPECT_LT(over.top, plain.top);
    o.GetImgRect(0, 0, &over, &overT, 22);
    EXPECT_EQ(overT.left, 11) << "the first column gets no overlap";
}

TEST(PosterLayout, StripPlan)
{
    struct Case {
        double ratio;
        int sourceWidth;
        int stripWidth, limit, period, rows;
    } cases[] = {
        {4.0, 3000, 1024, 1024, 1024, 512},
        {2.5, 500, 500, 2097, 2048, 1024},
        {3.3333, 3000, 1024, 1024, 768, 384},
        {1.0, 2049, 1024, 1024, 1024, 512},
        {0.1, 100, 100, 4096, 2560, 1280},
    };
    for (const Case& c : cases) {
        const StripPlan p = planStrips(c.ratio, c.sourceWidth);
        SCOPED_TRACE(testing::Message() << c.ratio << " over " << c.sourceWidth);
        EXPECT_EQ(p.stripWidth, c.stripWidth);
        EXPECT_EQ(p.limit, c.limit);
        EXPECT_EQ(p.period, c.period);
        EXPECT_EQ(p.rows, c.rows);
    }
    // Any ratio: strips at most 1024 wide, the buffer of a strip's band
    // within 4 MiB.
    for (double ratio = 0.05; ratio < 40; ratio *= 1.37)
        for (int width : {1, 7, 1023, 1024, 1025, 5000}) {
            const StripPlan p = planStrips(ratio, width);
            EXPECT_LE(p.stripWidth, 1024);
            EXPECT_GE(p.rows, 1);
            EXPECT_LE(long(p.rows) * p.stripWidth * 4, 4L << 20) << ratio << " " << width;
        }
}

TEST(PrintSettings, DefaultsAndClamps)
{
    orx::test::TempDir dir;
    const std::wstring file = dir.path().wstring() + L"/Orravix.INI";
    const PrintSettings d = PrintSettings::read(file);
    EXPECT_DOUBLE_EQ(d.borderLeft, 8);
    EXPECT_DOUBLE_EQ(d.borderTop, 8);
    EXPECT_DOUBLE_EQ(d.borderRight, 8);
    EXPECT_DOUBLE_EQ(d.borderBottom, 8);
    EXPECT_EQ(d.borderUnit, 0);
    EXPECT_DOUBLE_EQ(d.filler, 0);

    struct Case {
        int unit;
        double left, top, filler;
        int unitRead;
        double leftRead, topRead, fillerRead;
    } cases[] = {
        {5, -3, 1500, 3, 0, 0, 1000, 2},
        {1, 12, 50, -1, 1, 12, 40, 0},
        {0, 999, 0.5, 1.25, 0, 999, 0.5, 1.25},
        {-1, 40.5, 40.5, 2, 0, 40.5, 40.5, 2},
    };
    for (const Case& c : cases) {
        orx::iniWriteInteger(L"Print", L"BorderUnit", c.unit, file.c_str());
        orx::iniWriteFloat(L"Print", L"BorderLeft", c.left, file.c_str());
        orx::iniWriteFloat(L"Print", L"BorderTop", c.top, file.c_str());
        orx::iniWriteFloat(L"Print", L"Filler", c.filler, file.c_str());
        const PrintSettings s = PrintSettings::read(file);
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " left " << c.left << " top " << c.top);
        EXPECT_EQ(s.borderUnit, c.unitRead);
        EXPECT_DOUBLE_EQ(s.borderLeft, c.leftRead);
        EXPECT_DOUBLE_EQ(s.borderTop, c.topRead);
        EXPECT_DOUBLE_EQ(s.filler, c.fillerRead);
    }
    // A hand-edited "nan" or "inf" passes every clamp; it reads as missing.
    orx::iniWriteString(L"Print", L"BorderLeft", L"nan", file.c_str());
    orx::iniWriteString(L"Print", L"Filler", L"inf", file.c_str());
    const PrintSettings bad = PrintSettings::read(file);
    EXPECT_DOUBLE_EQ(bad.borderLeft, 8);
    EXPECT_DOUBLE_EQ(bad.filler, 0);
    PrintSettings w;
    w.borderLeft = 1.5;
    w.borderTop = 2.5;
    w.borderRight = 3.5;
    w.borderBottom = 4.5;
    w.borderUnit = 1;
    w.filler = 0.75;
    w.write(file);
    const PrintSettings r = PrintSettings::read(file);
    EXPECT_DOUBLE_EQ(r.borderLeft, 1.5);
    EXPECT_DOUBLE_EQ(r.borderTop, 2.5);
    EXPECT_DOUBLE_EQ(r.borderRight, 3.5);
    EXPECT_DOUBLE_EQ(r.borderBottom, 4.5);
    EXPECT_EQ(r.borderUnit, 1);
    EXPECT_DOUBLE_EQ(r.filler, 0.75);
}

} // namespace
