/*
 * Computes thumbnail rectangles, answers mouse hit tests and turns alignment errors into colours
 * and texts. updateThumbScale sets one scale for the whole document, thumbSize derives sizes from
 * it, and getThumbPosition places them: in a grid up to status 4, above that from the stored node
 * and block positions. hitsThumb tests those same rectangles after adding the scroll offset, while
 * hitsEdge works on the stored label boxes. Graph nodes are addressed by an image's place in the
 * connected list, not by its document index, so the methods convert between the two. renderImage
 * uses none of this state and copies pixels straight into a canvas.
 */
#include "core/preview/thumbnail_renderer.h"

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/image/local_number.h"
#include "core/preview/detail/pixel_copy.h"
#include "core/preview/detail/thumb_text.h"
#include "core/preview/display_props.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace orx {

namespace {

// The German source text is the lookup key and also the result when no translation is found.
std::wstring tr(const char* text)
{
    return QCoreApplication::translate("ThumbnailRenderer", text).toStdWString();
}

} // namespace

// Texts are looked up once, here, so a translator has to be installed before construction to
// affect them. Translations must keep the placeholders %d, %.2f, %ls and %% because fill searches
// for exactly these.
ThumbnailRenderer::ThumbnailRenderer(QImage* canvasImage) : canvas(canvasImage)
{
    txtUnconnected = tr("Nicht zugeordnete Bilder: %d");
    txtInPanorama = tr("Im Panorama enthaltene Bilder: %d -  ");
    txtQuality = tr("Mittlere Abweichung %.2f %% / Qualität der Übereinstimmung: %ls");
    txtVeryGood = tr("Sehr gut");
    txtGood = tr("Gut");
    txtFair = tr("Relativ gut");
    txtPoor = tr("Nicht gut");
    txtBad = tr("Schlecht");
    labelFont = std::make_unique<QFont>(QStringLiteral("Tahoma"));
    labelFont->setWeight(QFont::Bold);
    labelFont->setPixelSize(11);
}

ThumbnailRenderer::~ThumbnailRenderer()
{
    freeGraph();
    delete[] labels;
}

// Pointers and counts are reset together, so the position and hit methods see an empty graph and a
// second call deletes only null pointers. The labels are not part of this and stay valid, which is
// why the destructor deletes them itself.
void ThumbnailRenderer::freeGraph()
{
    delete[] nodes;
    delete[] edges;
    delete[] unconnected;
    delete[] unconnectedSlot;
    delete[] unconnectedPos;
    nodes = nullptr;
    edges = nullptr;
    unconnected = nullptr;
    unconnectedSlot = nullptr;
    unconnectedPos = nullptr;
    edgeCount = unconnectedCount = nodeCount_ = slotCount_ = 0;
}

int ThumbnailRenderer::lineHeight() const
{
    return QFontMetrics(*labelFont).height();
}

// ---- Thumbnail scale and rectangles.

void ThumbnailRenderer::updateThumbScale(PanoramaBase* pano)
{
    // Starting at 1 means small images are not enlarged.
    thumbScale = 1.0;
    if (!pano)
        return;
    for (int i = 0, n = pano->imageCount(); i < n; ++i) {
        const PanoImage* img = pano->image(i);
        if (!img)
            continue;
        if (img->width * thumbScale > THUMBSIZE)
            thumbScale = double(THUMBSIZE) / img->width;
        // Tests the height with the scale the width may just have lowered, so the scale can only
        // fall. A 4000 x 6000 image first gives THUMBSIZE / 4000, then 6000 times that is 1.5 *
        // THUMBSIZE, and the scale drops to THUMBSIZE / 6000.
        if (img->height * thumbScale > THUMBSIZE)
            thumbScale = double(THUMBSIZE) / img->height;
    }
}

// Sizes are rounded to the nearest pixel. A missing document or image leaves 0 x 0, which callers
// turn into an empty rectangle instead of an error.
void ThumbnailRenderer::thumbSize(PanoramaBase* pano, int index, int* tw, int* th) const
{
    *tw = *th = 0;
    if (!pano || index < 0 || index >= pano->imageCount() || !pano->image(index))
        return;
    const PanoImage* img = pano->image(index);
    *tw = int(img->width * thumbScale + 0.5);
    *th = int(img->height * thumbScale + 0.5);
}

_trect ThumbnailRenderer::getThumbRect(PanoramaMultiRow* pano, int index)
{
    int tw, th;
    thumbSize(pano, index, &tw, &th);
    // The odd pixel goes to the right and bottom: tw = 75 gives -37 to 38, still 75 wide.
    return {-(tw / 2), -(th / 2), tw - tw / 2, th - th / 2};
}

_trect ThumbnailRenderer::getThumbPosition(PanoramaMultiRow* pano, int index, int margin)
{
    int tw, th;
    thumbSize(pano, index, &tw, &th);
    _trect r{-(tw / 2), -(th / 2), tw - tw / 2, th - th / 2};
    if (pano && pano->getStatus() <= 4) {
        // At least one column, since the document's value is used as a divisor below.
        const int n = std::max(1, pano->getThumbsPerRow());
        // Cells fill row by row with a gap of 4: with 5 per row, index 7 lands in column 2 of row
        // 1. Smaller thumbnails are centred in their cell.
        const int column = index % n, row = index / n;
        const int cx = 4 + column * (THUMBSIZE + 4) + THUMBSIZE / 2;
        const int cy = 4 + row * (THUMBSIZE + 4) + THUMBSIZE / 2;
        r = {cx - tw / 2, cy - th / 2, cx + tw - tw / 2, cy + th - th / 2};
    } else if (pano && index >= 0 && index < pano->imageCount()) {
        // Stays null for an image with neither a node nor a slot; the rectangle then remains
        // centred on the origin.
        const _tpointd* c = nullptr;
        const int k = pano->getConnectedImageIndex(pano->image(index));
        // The connected list belongs to the document and may have grown since the layout, so the
        // index is checked against the stored node count.
        if (k >= 0 && k < nodeCount_)
            c = &nodes[k];
        else if (index < slotCount_ && unconnectedSlot[index] >= 0)
            c = &unconnectedPos[unconnectedSlot[index]];
        if (c)
            r = {int(-(tw / 2) + c->x), int(-(th / 2) + c->y), int(tw - tw / 2 + c->x), int(th - th / 2 + c->y)};
    }
    r.left -= margin;
    r.top -= margin;
    r.right += margin;
    r.bottom += margin;
    return r;
}

// ---- Hit tests.

namespace {

bool inside(const _trect& r, int x, int y)
{
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

} // namespace

int ThumbnailRenderer::hitsThumb(int x, int y, PanoramaMultiRow* pano, DisplayProps* props)
{
    if (!pano || !props)
        return -1;
    const int n = pano->imageCount();
    if (pano->getStatus() <= 4) {
        for (int i = 0; i < n; ++i)
            if (inside(props->addScroll2Img(getThumbPosition(pano, i, 0)), x, y))
                return i;
        return -1;
    }
    // Refuses counts whose position arrays are absent.
    if ((unconnectedCount > 0 && !unconnectedPos) || (nodeCount_ > 0 && !nodes))
        return -1;
    // The unconnected block is tested first, so it wins where it overlaps a node.
    for (int s = 0; s < unconnectedCount; ++s) {
        const int index = unconnected[s];
        if (inside(props->addScroll2Img(getThumbPosition(pano, index, 0)), x, y))
            return index;
    }
    std::vector<PanoImage*>& connected = *pano->getConnectedImages();
    // Images beyond the node count have no position yet and are skipped.
    for (size_t k = 0; k < connected.size() && int(k) < nodeCount_; ++k) {
        const int index = pano->getImageIndex(connected[k]);
        if (inside(props->addScroll2Img(getThumbPosition(pano, index, 0)), x, y))
            return index;
    }
    return -1;
}

int ThumbnailRenderer::hitsEdge(int x, int y, PanoramaMultiRow* pano, DisplayProps*, int* imgA, int* imgB)
{
    // Both outputs are cleared before any early return, so a miss never leaves old indices behind.
    if (imgA)
        *imgA = -1;
    if (imgB)
        *imgB = -1;
    if (!pano || pano->getStatus() < 5 || !labels)
        return -1;
    std::vector<PanoImage*>& connected = *pano->getConnectedImages();
    const int n = int(connected.size());
    // Runs from the last label back, so where boxes overlap the one with the higher index is hit.
    for (int k = labelCount - 1; k >= 0; --k) {
        const _trect& r = labels[k].r;
        if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) {
            const int a = labels[k].imgA, b = labels[k].imgB;
            // Labels hold places in the connected list; callers want document indices. A place the
            // list no longer has gives -1, yet the label itself still counts as hit.
            if (imgA)
                *imgA = a >= 0 && a < n ? pano->getImageIndex(connected[size_t(a)]) : -1;
            if (imgB)
                *imgB = b >= 0 && b < n ? pano->getImageIndex(connected[size_t(b)]) : -1;
            return k;
        }
    }
    return -1;
}

// True for every index not listed as unconnected, including indices outside the document and the
// case of an empty graph.
bool ThumbnailRenderer::isConnected(int index)
{
    for (int s = 0; s < unconnectedCount; ++s)
        if (unconnected[s] == index)
            return false;
    return true;
}

bool ThumbnailRenderer::graphValid(PanoramaMultiRow*) { return false; }

// ---- Colours and texts.

int ThumbnailRenderer::getRMSERColor(double e)
{
    // Written as a negation so that NaN, which fails each comparison, also ends up here.
    if (!(e >= 0.4))
        return 0x00FF00;
    if (e > 2)
        return 0xFF0000;
    // The tiny bias keeps exact halves (1.2 % gives 127.5) from rounding
    // down through the binary representation of the error.
    const double s = (e - 0.4) / 1.6 * 255;
    // An error of 0.8 gives s = 63.75, hence red 64 and green 191, or 0x40BF00. At 0.4 and 2 the
    // ramp meets the two fixed colours without a jump.
    const int red = int(s + 0.5 + 1e-9), green = int(255 - s + 0.5 + 1e-9);
    return red << 16 | green << 8;
}

namespace {

// printf-style filling of a translated text without handing it to printf:
// %d, %.2f, %ls and %% are replaced, anything else is kept as it stands, so
// a damaged translation cannot read past the arguments.
std::wstring fill(const std::wstring& pattern, const std::wstring* number, const std::wstring* word)
{
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != L'%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        // Three characters are enough for the longest placeholder, .2f; substr shortens itself at
        // the end of the pattern. rfind with position 0 is a starts-with test.
        const std::wstring rest = pattern.substr(i + 1, 3);
        if (rest.rfind(L"%", 0) == 0) {
            out += L'%';
            // Skips only what follows the percent sign; the loop's own increment steps over the
            // sign.
            i += 1;
        } else if (rest.rfind(L"d", 0) == 0 && number) {
            out += *number;
            i += 1;
        } else if (rest.rfind(L".2f", 0) == 0 && number) {
            out += *number;
            i += 3;
        } else if (rest.rfind(L"ls", 0) == 0 && word) {
            out += *word;
            i += 2;
        } else {
            // Unknown placeholder or no argument for it: only the percent sign is copied, and the
            // following characters come through in the next rounds.
            out += pattern[i];
        }
    }
    return out;
}

// NaN and infinity are shown as zero.
std::wstring fixed2(double v)
{
    return orx::localNumber(std::isfinite(v) ? v : 0.0, 2).toStdWString();
}

} // namespace

namespace detail {

// No word is passed, so a %ls in the pattern would stay in the text.
std::wstring formatCount(const std::wstring& pattern, int count)
{
    const std::wstring n = std::to_wstring(count);
    return fill(pattern, &n, nullptr);
}

} // namespace detail

std::wstring ThumbnailRenderer::getHeadline_2(OxMatching::PairSet* set)
{
    const double e = set ? set->rmsError : 0.0;
    // Default for errors of 2 and above, and for NaN, which fails all the comparisons below.
    // Limits are exclusive: exactly 0.8 is already rated txtFair.
    const std::wstring* word = &txtBad;
    std::wstring dash = L"-";
    if (!set)
        word = &dash;
    else if (e < 0.4)
        word = &txtVeryGood;
    else if (e < 0.8)
        word = &txtGood;
    else if (e < 1.5)
        word = &txtFair;
    else if (e < 2)
        word = &txtPoor;
    const std::wstring number = fixed2(e);
    std::wstring out = fill(txtQuality, &number, word);
    if (out.size() > 1023)
        out.resize(1023);
    return out;
}

// Cuts the text to size - 1 characters and terminates it; with size 4 a five-character text keeps
// its first three.
void ThumbnailRenderer::getLabelText(double error, wchar_t* buf, int size)
{
    if (!buf || size <= 0)
        return;
    const std::wstring t = fixed2(error) + L"%";
    const size_t n = std::min(t.size(), size_t(size - 1));
    std::copy_n(t.data(), n, buf);
    buf[n] = 0;
}

// ---- Segment geometry.

bool ThumbnailRenderer::intersects(_tpointd a1, _tpointd a2, _tpointd b1, _tpointd b2, _tpointd* out)
{
    // Solves a1 + t * d = b1 + u * e. For (0,0)-(4,0) and (1,-1)-(1,3), t and u are both 0.25 and
    // the crossing is (1,0).
    const _tpointd d{a2.x - a1.x, a2.y - a1.y}, e{b2.x - b1.x, b2.y - b1.y};
    auto unit = [](_tpointd v) {
        const double l = std::sqrt(v.x * v.x + v.y * v.y);
        return l < 1e-9 ? _tpointd{1, 0} : _tpointd{v.x / l, v.y / l};
    };
    const _tpointd ud = unit(d), ue = unit(e);
    // Compares unit vectors, so the tolerance for parallel segments does not depend on their
    // length.
    if (std::fabs(ud.x - ue.x) < 1e-5 && std::fabs(ud.y - ue.y) < 1e-5)
        return false;
    const double den1 = d.y * e.x - d.x * e.y, den2 = d.x * e.y - e.x * d.y;
    if (den1 == 0 || den2 == 0)
        return false; // anti-parallel or degenerate: no single crossing
    const double t = ((b1.y - a1.y) * e.x - (b1.x - a1.x) * e.y) / den1;
    const double u = ((a1.y - b1.y) * d.x - (a1.x - b1.x) * d.y) / den2;
    // Both parameters must lie within their segments, end points included; the negation rejects
    // NaN too.
    if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1))
        return false;
    if (out)
        *out = {a1.x + t * d.x, a1.y + t * d.y};
    return true;
}

_tpointd ThumbnailRenderer::intersection(_tpointd p1, _tpointd p2, _trect* r)
{
    const double l = r->left, t = r->top, rt = r->right, b = r->bottom;
    const _tpointd sides[4][2] = {{{l, t}, {l, b}}, {{l, t}, {rt, t}}, {{rt, t}, {rt, b}}, {{rt, b}, {l, b}}};
    _tpointd out;
    // The order left, top, right, bottom decides, not the distance from p1. A segment passing
    // right through the rectangle therefore reports its left crossing if it has one.
    for (const auto& s : sides)
        if (intersects(p1, p2, s[0], s[1], &out))
            return out;
    // Without any crossing the top left corner stands in, so the caller cannot tell this case
    // apart.
    return {l, t};
}

tpoint ThumbnailRenderer::getCloudSize(double half, int n)
{
    const int W = n < 5 ? 512 : 1024;
    // One and a half times the area of n square thumbnails, spread over the width. half = 64 and n
    // = 20 give 491520 / 1024 = 480; small counts are raised to the minimum below.
    double H = 4 * half * half * 1.5 * n / W;
    if (n <= 4)
        H = std::max(H, 480.0);
    else
        H = std::max(H, 240.0);
    return {W, int(H)};
}

// ---- Thumbnail pixels.

PanoImage* ThumbnailRenderer::pixelsOf(PanoramaBase* doc, int index)
{
    if (!doc || index < 0 || index >= doc->imageCount())
        return nullptr;
    PanoImage* img = doc->image(index);
    if (img && img->hasStorage() && img->rows)
        return img;
    // The thumbnail list may be shorter than the image list, so it has its own bound.
    PanoImage* thumb = index < doc->thumbnailImageCount() ? doc->thumbnail(index) : nullptr;
    return thumb && thumb->hasStorage() && thumb->rows ? thumb : nullptr;
}

void ThumbnailRenderer::renderImage(PanoramaBase* doc, DisplayProps*, QImage* canvas, int index, _trect* dest,
                                    _trect*)
{
    if (!doc || !canvas || canvas->isNull() || canvas->depth() != 32 || !dest || index < 0
        || index >= doc->imageCount())
        return;
    const PanoImage* img = pixelsOf(doc, index);
    const _trect r = *dest;
    if (!img || !img->hasStorage() || !img->rows || r.right <= r.left || r.bottom <= r.top)
        return;
    const int bpp = img->bytesPerPixel;
    if (bpp != 4 && bpp != 8)
        return;
    // Source pixels per target pixel, taken from the unclipped rectangle so that clipping does not
    // change the scale.
    const double sx = double(img->width) / (r.right - r.left);
    const double sy = double(img->height) / (r.bottom - r.top);
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, canvas->width());
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, canvas->height());
    const uint32_t bg = EditorColors::editor_background & 0xFFFFFFu;
    // Skips the source rows above the canvas: top = -10 with sy = 4 starts at source row 40. fx
    // does the same for columns.
    double fy = r.top < 0 ? -r.top * sy : 0.0;
    for (int y = y0; y < y1; ++y, fy += sy) {
        const int iy = int(fy);
        // The repeated addition collects rounding errors, so the index is checked rather than
        // assumed to end inside the image.
        if (iy < 0 || iy >= img->height)
            continue;
        auto* out = reinterpret_cast<uint32_t*>(canvas->scanLine(y));
        const unsigned char* row = img->rows[iy];
        double fx = r.left < 0 ? -r.left * sx : 0.0;
        for (int x = x0; x < x1; ++x, fx += sx) {
            const int ix = int(fx);
            if (ix < 0 || ix >= img->width)
                continue;
            const uint32_t p = bpp == 8 ? detail::narrow(reinterpret_cast<const uint64_t*>(row)[ix])
                                        : reinterpret_cast<const uint32_t*>(row)[ix];
            out[x] = (p >> 24) == 255 ? bg : p & 0xFFFFFFu;
        }
    }
}

} // namespace orx
