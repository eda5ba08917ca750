#pragma once
// Geometry of a poster printed over a grid of pages, free of widgets and
// printers so that it can be computed and checked on its own.
//
// Units: printer pixels are the device pixels of the printable page; the
// metrics give them per millimetre for each axis separately (printers with
// unequal x and y resolution exist, so every vertical length uses the
// vertical metrics). Grid coordinates lay the border rectangles of all
// pages side by side without gaps; the poster rectangle lives there.
// Rectangles from GetImgRect are inclusive on all sides.

#include "core/image/geometry.h"

#include <string>

// Printable page of a printer: pixels and millimetres per axis (0 when the
// printer reports none).
struct PrinterMetrics {
    int widthPx = 0, heightPx = 0;
    double widthMm = 0, heightMm = 0;
};

double pixel2mm(const PrinterMetrics& m, double value, bool horizontal);
double mm2pixel(const PrinterMetrics& m, double value, bool horizontal);
double pixel2inch(const PrinterMetrics& m, double value, bool horizontal);
double inch2pixel(const PrinterMetrics& m, double value, bool horizontal);

// Border and overlap settings of the "Print" section of the settings file,
// in the border unit (0 millimetres, 1 inches); overlap in millimetres.
struct PrintSettings {
    double borderLeft = 8, borderTop = 8, borderRight = 8, borderBottom = 8;
    int borderUnit = 0;
    double filler = 0;

    // Reads the section with its defaults; values out of range are clamped
    // (borders 0..1000 mm or 0..40 in, overlap 0..2, a unit other than 1
    // reads as 0). `file` is the settings file without the appended "q".
    static PrintSettings read(const std::wstring& file);
    void write(const std::wstring& file) const;
};

// The largest border in a unit: 1000 mm or 40 in.
double maxBorder(int unit);

class PosterLayout {
public:
    int imageWidth = 0, imageHeight = 0;
    int hres = 0x480000, vres = 0x480000; // 16.16 dots per inch
    orx::_trect poster{0, 0, 10, 10};     // grid coordinates, right and bottom exclusive
    PrinterMetrics metrics;
    double borders[4] = {8, 8, 8, 8}; // left, top, right, bottom in the border unit
    int borderUnit = 0;               // 0 mm, 1 in
    int pagesAcross = 1, pagesDown = 1;
    int position = 0; // 0..8, "Links-oben" .. "Rechts-unten"

    // One border (0 left, 1 top, 2 right, 3 bottom) in printer pixels, with
    // its own axis's metrics, truncated.
    int borderPixels(int which) const;
    // Part of a page inside the borders, printer pixels.
    orx::_trect GetBorderRect() const;
    int borderWidth() const;
    int borderHeight() const;
    // Borders wider than a third of the page are cut back (converted back
    // with their own axis's metrics); true when one was cut. Nothing while
    // the page has no size.
    bool CheckBorder();
    // Pages across and down that the poster needs; 1 x 1 when the border
    // rectangle has no size.
    void UpdatePageCount();
    void PositionPosterImg(int index);
    // Other side from one side, by the image's proportions.
    int heightFromWidth(int width) const;
    int widthFromHeight(int height) const;
    // Whole pages across (horizontal) or down; nothing for n <= 0.
    void SetPageNumber(int n, bool horizontal);
    // +10 % / -10 %; false when nothing changed. The poster's width is held
    // below kMaxPosterPixels so that repeated enlargement stays bounded.
    bool bigger10();
    bool smaller10();
    // A typed width or height in printer pixels (at least 8).
    void setWidthPixels(double pixels);
    void setHeightPixels(double pixels);
    // Poster size in printer pixels as the size boxes show it.
    int shownWidth() const { return poster.right - poster.left; }
    int shownHeight() const { return poster.bottom - poster.top; }
    // Source part (image pixels) and target (printer pixels of the page) of
    // page (column, row); overlap in printer pixels. Both inclusive.
    void GetImgRect(int column, int row, orx::_trect* source, orx::_trect* target, double overlap) const;

    static constexpr int kMaxPosterPixels = 4000000;
    static constexpr int kMaxPages = 2500;
};

// How one sheet's image part is cut for the printer: strips at most 1024
// image pixels wide, bands whose strip buffer stays within 4 MiB.
struct StripPlan {
    int stripWidth = 0; // image columns per strip
    int period = 1;     // rows after which the scaling meets a whole printer pixel
    int limit = 1;      // rows of one 4-MiB strip buffer, 1..4096
    int rows = 0;       // band height in image rows
};
StripPlan planStrips(double ratio, int sourceWidth);
