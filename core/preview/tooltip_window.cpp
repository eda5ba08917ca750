/*
 * Keeps a foldable help panel in the top right corner of the viewport. renderContent lays the
 * blocks out from top to bottom in an off-screen buffer, and copy2QImage copies that buffer into
 * the canvas, rendering it again first when it is stale. Texts come from the HelpState of pano, so
 * copy2QImage stores the document before it compares or draws anything. The height methods wrap
 * text to the current width, which therefore has to be set before they are called. A click only
 * flips the fold state and marks the buffer stale; the next copy does the drawing.
 */
#include "core/preview/tooltip_window.h"

#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "core/preview/detail/help_texts.h"
#include "core/preview/display_props.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace orx {

namespace {

QFont panelFont(int pixels, bool bold)
{
    QFont f(QStringLiteral("Tahoma"), 7);
    // Replaces the point size given above, so the text has the same pixel height at any screen
    // resolution.
    f.setPixelSize(pixels);
    if (bold)
        f.setWeight(QFont::Bold);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// The text as a wide string of at most size characters with the terminator.
void copyText(const QString& text, wchar_t* buf, int size)
{
    if (!buf || size <= 0)
        return;
    const std::wstring w = text.toStdWString();
    // One place is kept for the terminator; longer text is cut.
    const size_t n = std::min(w.size(), size_t(size - 1));
    std::copy_n(w.data(), n, buf);
    buf[n] = 0;
}

// Height of the text word-wrapped in a rectangle of the given x range, 200 high.
int measure(const QFont& font, int x0, int x1, int align, const QString& text)
{
    const QFontMetrics fm(font);
    // The 200 does not limit the result: without clipping, the bounding rectangle grows with the
    // wrapped text. getInfoTextHeight depends on this when it compares with 320.
    return fm.boundingRect(QRect(QPoint(x0, 0), QPoint(x1, 200)), align | Qt::TextWordWrap, text).height();
}

// A picture word with alpha 0 leaves the panel alone; any other is written
// opaque (T = 0) with red and blue exchanged.
void drawPicture(QImage* img, int left, int top, int w, int h, const unsigned* pixels)
{
    for (int y = 0; y < h; ++y) {
        const int ty = top + y;
        if (ty < 0 || ty >= img->height())
            continue;
        auto* row = reinterpret_cast<uint32_t*>(img->scanLine(ty));
        for (int x = 0; x < w; ++x) {
            const int tx = left + x;
            const unsigned p = pixels[y * w + x];
            if (tx < 0 || tx >= img->width() || (p >> 24) == 0)
                continue;
            // 0xFF112233 becomes 0x00332211. The cleared top byte makes copy2QImage copy the pixel
            // instead of mixing it with the canvas.
            row[tx] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
        }
    }
}

// Row y from x0 to x1 (both included) in an opaque colour.
void hline(QImage* img, int y, int x0, int x1, uint32_t colour)
{
    if (y < 0 || y >= img->height())
        return;
    auto* row = reinterpret_cast<uint32_t*>(img->scanLine(y));
    for (int x = std::max(x0, 0); x <= std::min(x1, img->width() - 1); ++x)
        row[x] = colour & 0xFFFFFFu;
}

void drawText(QImage* img, const QFont& font, const QRect& r, int align, const QString& text, bool antialias)
{
    QPainter p(img);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255));
    p.drawText(r, align | Qt::TextWordWrap, text);
}

} // namespace

// The small buffer does not match bufferWidth and bufferHeight, which makes the first copy2QImage
// allocate the real one. The fold state is taken over from the configuration.
TooltipWindow::TooltipWindow(void* hostWindow)
    : bufferWidth(148), bufferHeight(640), host(hostWindow), buffer(10, 10, QImage::Format_RGB32), width(100),
      height(50), textFont(panelFont(11, false)), headlineFont(panelFont(11, true)), remarkFont(panelFont(9, false)),
      pano(nullptr), pressed(false), collapsed(!config.stitch.OverlayTooltip), contentValid(false), shown(false)
{
    buffer.fill(0);
}

TooltipWindow::~TooltipWindow() = default;

// Gives 0 while no viewport callback is set; hit then fails for every x from 0 up.
int TooltipWindow::viewportWidth() const
{
    return DisplayProps::viewport ? DisplayProps::viewport(host).x : 0;
}

// Discards the drawn content without touching contentValid, so a caller has to render afterwards.
void TooltipWindow::initBuffers()
{
    buffer = QImage(bufferWidth, bufferHeight, QImage::Format_RGB32);
    buffer.fill(0);
}

bool TooltipWindow::illustrationShown()
{
    return detail::illustrationShown(detail::HelpState::of(pano));
}

// ---- Texts and heights.

void TooltipWindow::getHeadlineText(wchar_t* buf, int size)
{
    copyText(detail::headlineText(detail::HelpState::of(pano)), buf, size);
}

void TooltipWindow::getInfoText(wchar_t* buf, int size)
{
    copyText(detail::infoText(detail::HelpState::of(pano)), buf, size);
}

void TooltipWindow::getRemark(wchar_t* buf, int size)
{
    copyText(detail::remarkText(detail::HelpState::of(pano)), buf, size);
}

int TooltipWindow::getHeadlineHeight()
{
    const int t = measure(headlineFont, 4, width - 4, Qt::AlignHCenter,
                          detail::headlineText(detail::HelpState::of(pano)));
    // Text height plus 6 for the margin and the rule, with the text capped at 64: a measured 30
    // gives 70 only when capped, otherwise 36.
    return t > 64 ? 70 : t + 6;
}

int TooltipWindow::getInfoTextHeight()
{
    const int t = measure(textFont, 6, width - 6, Qt::AlignLeft, detail::infoText(detail::HelpState::of(pano)));
    // Same scheme with a margin of 12 and a cap at 320.
    return t > 320 ? 332 : t + 12;
}

int TooltipWindow::getRemarkHeight()
{
    const QString r = detail::remarkText(detail::HelpState::of(pano));
    // Height 0 drops the block from the layout, matching drawRemark, which then returns y
    // unchanged.
    if (r.isEmpty())
        return 0;
    const int t = measure(remarkFont, 10, width - 20, Qt::AlignHCenter, r);
    return t > 96 ? 104 : t + 8;
}

void TooltipWindow::getIllustration(int* w, int* h, unsigned** pixels)
{
    const bool on = illustrationShown();
    if (w)
        *w = on ? 64 : 0;
    if (h)
        *h = on ? 64 : 0;
    // The cast only serves the signature; callers must treat the picture as read-only.
    if (pixels)
        *pixels = on ? const_cast<unsigned*>(detail::illustrationPixels()) : nullptr;
}

int TooltipWindow::getIllustrationHeight()
{
    // 64 pixels of picture with 8 above and below. Without a picture a gap of 16 remains;
    // drawIllustration advances by the same two values.
    return illustrationShown() ? 80 : 16;
}

// ---- Blocks.

int TooltipWindow::drawHeadline(QImage* img, int y)
{
    // Like the other block methods, takes the top of its block and returns the top of the next
    // one, so the calls must follow the panel's order.
    const int h = getHeadlineHeight();
    drawText(img, headlineFont, QRect(QPoint(4, y), QPoint(width - 4, y + h)), Qt::AlignHCenter,
             detail::headlineText(detail::HelpState::of(pano)), true);
    // Engraved rule along the bottom of the block.
    hline(img, y + h - 2, 6, width - 7, 0xFFFFFF);
    hline(img, y + h - 1, 7, width - 6, 0x000000);
    return y + h;
}

int TooltipWindow::drawIllustration(QImage* img, int y)
{
    if (!illustrationShown())
        return y + 16;
    drawPicture(img, (width - 64) / 2, y + 8, 64, 64, detail::illustrationPixels());
    return y + 80;
}

int TooltipWindow::drawInfoText(QImage* img, int y)
{
    const int h = getInfoTextHeight();
    drawText(img, textFont, QRect(QPoint(6, y), QPoint(width - 6, y + h)), Qt::AlignLeft,
             detail::infoText(detail::HelpState::of(pano)), false);
    return y + h;
}

int TooltipWindow::drawRemark(QImage* img, int y)
{
    const QString r = detail::remarkText(detail::HelpState::of(pano));
    if (r.isEmpty())
        return y;
    const int h = getRemarkHeight();
    hline(img, y, 6, width - 7, 0xFFFFFF);
    hline(img, y + 1, 6, width - 7, 0x000000);
    // Starts 6 lower to clear the two-line rule, and reaches 6 below the returned position.
    drawText(img, remarkFont, QRect(QPoint(10, y + 6), QPoint(width - 10, y + h + 6)), Qt::AlignLeft, r, true);
    return y + h;
}

// Fingerprint of what the panel shows. The separator keeps the parts distinct, so text moving from
// one part to the next still counts as a change; the last character records the illustration.
QString TooltipWindow::currentTexts()
{
    const detail::HelpState st = detail::HelpState::of(pano);
    return detail::headlineText(st) + QChar(1) + detail::infoText(st) + QChar(1) + detail::remarkText(st)
           + QChar(detail::illustrationShown(st) ? '1' : '0');
}

void TooltipWindow::renderContent(PanoramaBase*)
{
    // A hidden panel leaves contentValid as it is, so invalid content gets rendered once the panel
    // is shown.
    if (!shown)
        return;
    contentValid = true;
    drawnTexts_ = currentTexts();
    if (buffer.width() != bufferWidth || buffer.height() != bufferHeight)
        initBuffers();
    auto fill = [this](int w, int h) {
        for (int y = 0; y < std::min(h, buffer.height()); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(buffer.scanLine(y));
            // Keeps the top byte of bgcolor, which later decides in copy2QImage whether the
            // background is mixed with the canvas.
            std::fill_n(row, std::min(w, buffer.width()), bgcolor);
        }
    };
    if (collapsed) {
        // The 16-pixel icon with a margin of 3 on each side.
        width = height = 22;
        fill(width, height);
        drawPicture(&buffer, 3, 3, 16, 16, detail::unfoldIconPixels());
        return;
    }
    // Must come before the measurements, because a panel that was folded still has width 22 and
    // would wrap the texts to that.
    width = full_w;
    const int hh = getHeadlineHeight(), ih = getIllustrationHeight(), th = getInfoTextHeight(),
              rh = getRemarkHeight();
    // The extra 26 are 4 above the headline and 22 at the bottom, room for the 16-pixel fold icon
    // with 3 above and below. The cap keeps the panel inside the buffer.
    height = std::min(hh + ih + th + rh + 26, bufferHeight);
    fill(width, height);
    drawPicture(&buffer, 3, height - 19, 16, 16, detail::foldIconPixels());
    int y = drawHeadline(&buffer, 4);
    y = drawIllustration(&buffer, y);
    y = drawInfoText(&buffer, y);
    drawRemark(&buffer, y);
}

void TooltipWindow::copy2QImage(PanoramaBase* document, QImage* canvas, QRect dirty)
{
    pano = document;
    if (buffer.width() != bufferWidth || buffer.height() != bufferHeight) {
        initBuffers();
        renderContent(pano);
    }
    // Comparing the texts on each copy picks up a changed document state without anyone having to
    // invalidate the panel.
    if (!contentValid || (shown && currentTexts() != drawnTexts_))
        renderContent(pano);
    if (!shown || !canvas || canvas->isNull() || canvas->depth() != 32)
        return;
    const int W = canvas->width();
    const int left = W - width;
    // The dirty rectangle only decides whether to draw; once it touches the panel, the whole panel
    // is copied.
    if (dirty.left() > W || dirty.top() > height || dirty.right() < left || dirty.bottom() < 0 || height <= 0)
        return;
    const int rows = std::min({height, canvas->height(), buffer.height()});
    // On a canvas narrower than the panel the left part is cut: W = 100 and width = 148 give left
    // = -48, and copying starts at column 48.
    const int j0 = std::max(0, -left);
    const int j1 = std::min(width, W - left); // exclusive
    for (int i = 0; i < rows && left <= W; ++i) {
        const auto* src = reinterpret_cast<const uint32_t*>(buffer.constScanLine(i));
        auto* dst = reinterpret_cast<uint32_t*>(canvas->scanLine(i));
        for (int j = j0; j < j1 && j < buffer.width(); ++j) {
            // Rounded lower-left corner.
            if (j <= 4 && i >= height - 4) {
                // Distance from a centre 5 pixels in from the left edge; pixels beyond the arc
                // keep the canvas. In the bottom row dy is 4, so columns 0 to 2 are skipped, while
                // four rows up only column 0 is.
                const int dx = 5 - j, dy = i - (height - 5);
                if (dx * dx + dy * dy > 24)
                    continue;
            }
            uint32_t p = src[j];
            const uint32_t t = p >> 24;
            // Averages panel and canvas. Clearing the lowest bit of each channel stops the shift
            // from carrying it into the neighbour: 0xC0C0C0 and 0x404040 give 0x808080. Other top
            // bytes, such as 0 from drawPicture and hline, are copied solid.
            if (t >= 1 && t <= 253)
                p = ((dst[left + j] & 0xFEFEFEu) + (p & 0xFEFEFEu)) >> 1;
            dst[left + j] = p & 0xFFFFFFu;
        }
    }
}

// ---- Geometry.

bool TooltipWindow::hit(int x, int y)
{
    const int vw = viewportWidth();
    // Uses the size from the last rendering, so after a click the old area stays active until the
    // next copy2QImage.
    return shown && x >= vw - width && x < vw && y >= 0 && y < height;
}

int TooltipWindow::getWinRC(_trect* r)
{
    const int vw = viewportWidth();
    if (r)
        *r = {vw - width, 0, vw, height};
    return height;
}

int TooltipWindow::getMaxWinRC(_trect* r)
{
    const int vw = viewportWidth();
    // Spans the full buffer whatever the fold state, unlike getWinRC, which follows the current
    // size.
    if (r)
        *r = {vw - bufferWidth, 0, vw, bufferHeight};
    return bufferHeight;
}

int TooltipWindow::getDestRC(QImage* canvas, QRect* r)
{
    const int cw = canvas ? canvas->width() : 0;
    // QRect counts its second corner as inside, whereas hit treats the right and bottom limits as
    // outside.
    if (r)
        *r = QRect(QPoint(cw - width, 0), QPoint(cw, height));
    return height;
}

// ---- Mouse.

int TooltipWindow::ButtonDown(int, int, _trect* repaint, int, int button)
{
    // The position is ignored, so the caller has to check hit first; any click on the panel then
    // toggles it, not just one on the icon.
    if (!shown || button != 1)
        return 0;
    pressed = true;
    collapsed = !collapsed;
    config.stitch.OverlayTooltip = !collapsed;
    contentValid = false;
    // Folding changes the size, so the largest extent is reported and the area a shrinking panel
    // uncovers is repainted too.
    if (repaint)
        getMaxWinRC(repaint);
    return 0;
}

int TooltipWindow::ButtonUp(int, int, _trect*, int, int)
{
    if (shown)
        pressed = false;
    return 0;
}

int TooltipWindow::MouseMove(int, int, _trect*, int)
{
    if (shown)
        setCursor(collapsed ? 18 : 0);
    return 0;
}

int TooltipWindow::ButtonDblClick(int, int, _trect*) { return 0; }
int TooltipWindow::Deactivate(_trect*) { return 0; }
int TooltipWindow::MouseEnter(_trect*) { return 0; }
int TooltipWindow::MouseLeave(_trect*) { return 0; }

void TooltipWindow::setCursor(int code)
{
    // Does nothing when the host has not provided the interface or this callback.
    if (PanoInterface && PanoInterface->setCursor)
        PanoInterface->setCursor(host, code);
}

} // namespace orx
