/*
 * Computes how a poster is spread over a grid of printed pages and which image part goes on each
 * page. Metrics and borders come first, since the border rectangle derived from them is the grid's
 * cell size. The sizing methods change the poster rectangle, UpdatePageCount() derives the page
 * counts from it, and PositionPosterImg() places it in that grid; GetImgRect() then reads the
 * result page by page. Only SetPageNumber() runs the whole chain itself. After the other sizing
 * methods the caller has to update the counts and then the position.
 */
#include "app/dialogs/poster_layout.h"

#include "app/shell/host/settings_file.h"

#include <algorithm>
#include <cmath>

// On a page of 4000 pixels and 200 mm, 200 pixels give 10 mm. Without a pixel size the value is
// returned unconverted, which avoids a division by zero.
double pixel2mm(const PrinterMetrics& m, double value, bool horizontal)
{
    const double px = horizontal ? m.widthPx : m.heightPx;
    const double mm = horizontal ? m.widthMm : m.heightMm;
    return px == 0 ? value : value * mm / px;
}

double mm2pixel(const PrinterMetrics& m, double value, bool horizontal)
{
    const double px = horizontal ? m.widthPx : m.heightPx;
    const double mm = horizontal ? m.widthMm : m.heightMm;
    return mm == 0 ? value : value * px / mm;
}

double pixel2inch(const PrinterMetrics& m, double value, bool horizontal)
{
    return pixel2mm(m, value, horizontal) / 25.4;
}

double inch2pixel(const PrinterMetrics& m, double value, bool horizontal)
{
    const double px = horizontal ? m.widthPx : m.heightPx;
    const double mm = horizontal ? m.widthMm : m.heightMm;
    // One inch on a page of 4000 pixels and 200 mm is 25.4 * 4000 / 200 = 508 pixels.
    return mm == 0 ? value : value * 25.4 * px / mm;
}

double maxBorder(int unit)
{
    return unit == 1 ? 40.0 : 1000.0;
}

PrintSettings PrintSettings::read(const std::wstring& file)
{
    PrintSettings s;
    const wchar_t* f = file.c_str();
    // The unit is read before the borders, because it decides the upper limit they are clamped to.
    s.borderUnit = orx::iniReadInteger(L"Print", L"BorderUnit", 0, f);
    if (s.borderUnit != 1)
        s.borderUnit = 0;
    const double top = maxBorder(s.borderUnit);
    // A missing key yields 8 in whichever unit was read.
    auto border = [&](const wchar_t* key) { return std::clamp(orx::iniReadFloat(L"Print", key, 8, f), 0.0, top); };
    s.borderLeft = border(L"BorderLeft");
    s.borderTop = border(L"BorderTop");
    s.borderRight = border(L"BorderRight");
    s.borderBottom = border(L"BorderBottom");
    s.filler = std::clamp(orx::iniReadFloat(L"Print", L"Filler", 0, f), 0.0, 2.0);
    return s;
}

void PrintSettings::write(const std::wstring& file) const
{
    const wchar_t* f = file.c_str();
    orx::iniWriteFloat(L"Print", L"BorderLeft", borderLeft, f);
    orx::iniWriteFloat(L"Print", L"BorderTop", borderTop, f);
    orx::iniWriteFloat(L"Print", L"BorderRight", borderRight, f);
    orx::iniWriteFloat(L"Print", L"BorderBottom", borderBottom, f);
    orx::iniWriteInteger(L"Print", L"BorderUnit", borderUnit, f);
    orx::iniWriteFloat(L"Print", L"Filler", filler, f);
}

namespace {

// Left (0) and right (2) are measured along the page width, top (1) and bottom (3) along its
// height.
bool isHorizontal(int which)
{
    return which == 0 || which == 2;
}

} // namespace

// 8 mm on a page of 4000 pixels and 200 mm become 160 pixels.
int PosterLayout::borderPixels(int which) const
{
    const bool h = isHorizontal(which);
    const double v = borders[which];
    return int(borderUnit == 1 ? inch2pixel(metrics, v, h) : mm2pixel(metrics, v, h));
}

orx::_trect PosterLayout::GetBorderRect() const
{
    return {borderPixels(0), borderPixels(1), metrics.widthPx - borderPixels(2), metrics.heightPx - borderPixels(3)};
}

int PosterLayout::borderWidth() const
{
    const orx::_trect r = GetBorderRect();
    return r.right - r.left;
}

int PosterLayout::borderHeight() const
{
    const orx::_trect r = GetBorderRect();
    return r.bottom - r.top;
}

bool PosterLayout::CheckBorder()
{
    if (metrics.widthPx == 0 || metrics.heightPx == 0)
        return false;
    bool cut = false;
    for (int which : {0, 1, 3, 2}) {
        const bool h = isHorizontal(which);
        // With a third as the limit, two opposite borders take at most two thirds of the page, so
        // room for the image remains. On 4000 pixels and 200 mm the limit is 1333 pixels, and a
        // border of 100 mm (2000 pixels) is cut to 66.65 mm.
        const int limit = (h ? metrics.widthPx : metrics.heightPx) / 3;
        if (borderPixels(which) > limit) {
            borders[which] = borderUnit == 1 ? pixel2inch(metrics, limit, h) : pixel2mm(metrics, limit, h);
            cut = true;
        }
    }
    return cut;
}

void PosterLayout::UpdatePageCount()
{
    const int bw = borderWidth(), bh = borderHeight();
    if (bw <= 0 || bh <= 0) {
        // A page without room inside its borders holds nothing; count one.
        pagesAcross = pagesDown = 1;
        return;
    }
    const int w = poster.right - poster.left, h = poster.bottom - poster.top;
    // Rounds up: with 3680 usable pixels per page, a width of 7360 needs 2 pages and 7361 needs 3.
    // Only the poster's size counts here, not its offset in the grid.
    pagesAcross = std::max(1, w / bw + (w % bw ? 1 : 0));
    pagesDown = std::max(1, h / bh + (h % bh ? 1 : 0));
}

void PosterLayout::PositionPosterImg(int index)
{
    // Moves the poster to the origin first, so that right and bottom hold its size and an earlier
    // offset is not added again.
    poster.right -= poster.left;
    poster.bottom -= poster.top;
    poster.left = poster.top = 0;
    const int bw = borderWidth(), bh = borderHeight();
    int halfX = 0, halfY = 0;
    // Space left over in the grid: two pages of 3680 pixels and a poster 7000 wide leave 360, so
    // centred is 180 and right is 360. If the poster is larger than the grid, the offset stays 0.
    const int freeX = bw * pagesAcross - poster.right;
    if (freeX >= 0)
        halfX = freeX / 2;
    const int freeY = bh * pagesDown - poster.bottom;
    if (freeY >= 0)
        halfY = freeY / 2;
    const int column = index >= 0 && index <= 8 ? index / 3 : 1; // 0 left, 1 centre, 2 right
    const int line = index >= 0 && index <= 8 ? index % 3 : 1;   // 0 top, 1 middle, 2 bottom
    const int x = column == 0 ? 0 : column == 1 ? halfX : 2 * halfX;
    const int y = line == 0 ? 0 : line == 1 ? halfY : 2 * halfY;
    poster.left += x;
    poster.right += x;
    poster.top += y;
    poster.bottom += y;
}

int PosterLayout::heightFromWidth(int width) const
{
    // Ratio of horizontal to vertical resolution. An image of 3000x2000 at equal resolutions turns
    // a width of 1500 into a height of 1000; with twice the horizontal resolution its pixels are
    // half as wide, and the height becomes 2000.
    const double r = (hres == 0 || vres == 0) ? 1.0 : double(hres) / vres;
    const double a = imageHeight != 0 ? (double(imageWidth) / imageHeight) / r : 1.0;
    return a != 0 ? int(width / a) : width;
}

int PosterLayout::widthFromHeight(int height) const
{
    const double r = (hres == 0 || vres == 0) ? 1.0 : double(hres) / vres;
    const double a = imageHeight != 0 ? (double(imageWidth) / imageHeight) / r : 1.0;
    return int(height * a);
}

void PosterLayout::SetPageNumber(int n, bool horizontal)
{
    if (n <= 0)
        return;
    if (horizontal) {
        pagesAcross = n;
        poster.left = 0;
        poster.right = n * borderWidth();
        poster.top = 0;
        poster.bottom = poster.top + heightFromWidth(poster.right - poster.left);
        // Keeps the poster at least 8 pixels high by moving the top edge up, possibly to a
        // negative value. PositionPosterImg() below brings it back into the grid.
        if (poster.top >= poster.bottom - 8)
            poster.top = poster.bottom - 8;
    } else {
        pagesDown = n;
        poster.top = 0;
        poster.bottom = n * borderHeight();
        poster.left = 0;
        poster.right = poster.left + widthFromHeight(poster.bottom - poster.top);
        if (poster.left >= poster.right - 8)
            poster.left = poster.right - 8;
    }
    // Needed for the other direction, whose count follows from the new side. The requested count
    // comes out again, because the side is an exact multiple of the border rectangle.
    UpdatePageCount();
    PositionPosterImg(position);
}

bool PosterLayout::bigger10()
{
    const int w = poster.right - poster.left;
    // A tenth in whole pixels, but at least 1, as widths below 10 would otherwise not grow at all.
    const int step = w < 10 ? 1 : w / 10;
    const int nw = w + step;
    const int bw = borderWidth(), bh = borderHeight();
    // Enlarging without end would create a check box per page without end.
    if (nw > kMaxPosterPixels)
        return false;
    if (bw > 0 && bh > 0) {
        // Counts one page more than needed when the size divides evenly, so the estimate is never
        // too low. The product is formed in long long to keep it from overflowing.
        const long long across = nw / bw + 1, down = heightFromWidth(nw) / bh + 1;
        if (across * down > kMaxPages)
            return false;
    }
    poster.right += step;
    poster.bottom = poster.top + heightFromWidth(poster.right - poster.left);
    if (poster.top >= poster.bottom - 8)
        poster.top = poster.bottom - 8;
    return true;
}

bool PosterLayout::smaller10()
{
    // Refuses once the width is below 8: a width of 8 still shrinks to 7, and the next call
    // returns false.
    if (poster.right - 8 < poster.left)
        return false;
    const int w = poster.right - poster.left;
    const int step = w < 10 ? 1 : w / 10;
    poster.right -= step;
    // The height is derived from the new width each time, so rounding errors do not add up over
    // repeated steps.
    poster.bottom = poster.top + heightFromWidth(poster.right - poster.left);
    if (poster.top >= poster.bottom - 8)
        poster.top = poster.bottom - 8;
    return true;
}

void PosterLayout::setWidthPixels(double pixels)
{
    // The cap is applied before the cast, since converting a double too large for int is
    // undefined.
    poster.right = poster.left + std::max(8, int(std::min(pixels, double(kMaxPosterPixels))));
    poster.bottom = poster.top + heightFromWidth(poster.right - poster.left);
    if (poster.top >= poster.bottom - 8)
        poster.top = poster.bottom - 8;
}

void PosterLayout::setHeightPixels(double pixels)
{
    poster.bottom = poster.top + std::max(8, int(std::min(pixels, double(kMaxPosterPixels))));
    poster.right = poster.left + widthFromHeight(poster.bottom - poster.top);
    if (poster.left >= poster.right - 8)
        poster.left = poster.right - 8;
}

void PosterLayout::GetImgRect(int column, int row, orx::_trect* source, orx::_trect* target, double overlap) const
{
    if (!source || !target)
        return;
    *source = {0, 0, 0, 0};
    const orx::_trect b = GetBorderRect();
    const int bw = b.right - b.left, bh = b.bottom - b.top;
    const int L = poster.left, T = poster.top, R = poster.right, B = poster.bottom;
    double ox = 0, oy = 0;
    // Only the first column takes the poster's offset into account. Later pages begin at their
    // left border and reach into it by the overlap, at most by the border's own width.
    if (column == 0) {
        target->left = L + b.left;
    } else {
        ox = std::min(double(b.left), overlap);
        target->left = int(b.left - ox);
    }
    // Left edge of this page in grid coordinates; the poster ends on this page if less than one
    // page width remains.
    const int cx = bw * column;
    const bool endsAcross = R - cx < bw;
    target->right = endsAcross ? b.left - cx + R : b.right;
    if (row == 0) {
        target->top = T + b.top;
    } else {
        oy = std::min(double(b.top), overlap);
        target->top = int(b.top - oy);
    }
    const int cy = bh * row;
    const bool endsDown = B - cy < bh;
    target->bottom = endsDown ? b.top - cy + B : b.bottom;
    if (R == L || B == T)
        return;
    const double sx = double(imageWidth) / (R - L), sy = double(imageHeight) / (B - T);
    if (column != 0) {
        // Starts earlier by the overlap. With 3680 usable pixels and half an image pixel per
        // printer pixel, page 0 ends at column 1839 and page 1 starts at 1840; an overlap of 20
        // moves that start to 1830.
        source->left = int((cx - L - ox) * sx);
        if (source->left < 0) {
            // Nothing lies before the image's first column, so the overlap is dropped and the
            // target returns to the border.
            source->left = 0;
            target->left = b.left;
        }
    }
    if (row != 0) {
        source->top = int((cy - T - oy) * sy);
        if (source->top < 0) {
            source->top = 0;
            target->top = b.top;
        }
    }
    // The part ends just before the next page's part begins (that page's
    // first column without overlap), so that a seam neither loses nor
    // doubles a column whatever the scale.
    source->right = endsAcross ? imageWidth - 1 : int((cx + bw - L) * sx) - 1;
    source->bottom = endsDown ? imageHeight - 1 : int((cy + bh - T) * sy) - 1;
}

StripPlan planStrips(double ratio, int sourceWidth)
{
    StripPlan p;
    constexpr int kSearch = 8192;
    p.period = kSearch;
    // Finds the smallest number of rows that scales to a whole number within 0.01: for a ratio of
    // 1.25 that is 4 rows, giving 5. Without a match the period stays at 8192.
    for (int k = 1; k <= kSearch; ++k) {
        const double v = k * ratio;
        if (std::fabs(v - std::round(v)) <= 0.01) {
            p.period = k;
            break;
        }
    }
    p.stripWidth = std::max(1, std::min(sourceWidth, 1024));
    // Four bytes per image pixel: 1024 columns allow 1024 rows, while a strip of 100 columns would
    // allow 10485 and is held at 4096.
    p.limit = std::clamp(4194304 / (p.stripWidth * 4), 1, 4096);
    while (p.period > p.limit)
        p.period /= 2;
    // Doubling keeps a multiple of the period found while using up the buffer. A period of 4 with
    // a limit of 1024 grows to 1024, and the band becomes 512 rows.
    while (2 * p.period <= p.limit)
        p.period *= 2;
    p.rows = std::max(1, p.period / 2);
    return p;
}
