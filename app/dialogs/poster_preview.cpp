// The poster dialog's preview: sheets with shadows, border frames, glue
// strips, cut marks, the image parts and a check box per page; zoom,
// scroll range, context menu and the show event's first layout.

#include "app/dialogs/print_poster_dialog.h"

#include "app/shell/shell_hooks.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QShowEvent>

#include <algorithm>
#include <cmath>

namespace {

// The same fill job as the projection dialog's result view: nearest
// neighbour at pixel centres in 20.12 fixed point.
struct _QtBitmapUpdateInfo {
    // Source distance per canvas pixel with 12 fractional bits: 4096 moves one source pixel per
    // canvas pixel, 8192 skips every second one.
    int step = 4096;
    // The source position that belongs to left and top, in the same fixed point as step; image
    // coordinates are multiplied by 4096 before they are stored here.
    int srcX = 0, srcY = 0;
    QImage* bitmap = nullptr;
    // Canvas rectangle with right and bottom excluded. Left and top may be negative, and must then
    // be passed as they are, because source positions are counted from them.
    int left = 0, top = 0, right = 0, bottom = 0;
    orx::PanoImage* image = nullptr;
};

// Walks the canvas rectangle clipped to the bitmap and fetches one source pixel for each target
// pixel. A missing image or an empty one leaves the canvas as it was.
void UpdatePreviewPic(const _QtBitmapUpdateInfo& info, bool sixteenBit)
{
    const orx::PanoImage* img = info.image;
    if (!img || !img->rows || img->height < 1 || !img->rows[0])
        return;
    // Half a step moves the sample to the middle of the source span. With step 8192 from source 0,
    // x = 0 reads column (0 + 4096) >> 12 = 1 and x = 1 reads column 3.
    const long long half = info.step >> 1;
    const int bottom = std::min(info.bottom, info.bitmap->height());
    const int right = std::min(info.right, info.bitmap->width());
    // The loop starts inside the bitmap, but positions count from info.top: with top = -10, canvas
    // row 0 shows what lies ten steps down in the source.
    for (int y = std::max(info.top, 0); y < bottom; ++y) {
        const long long sy = (info.srcY + half + (long long)(y - info.top) * info.step) >> 12;
        auto* out = reinterpret_cast<uint32_t*>(info.bitmap->scanLine(y));
        const bool rowInside = sy >= 0 && sy < img->height;
        for (int x = std::max(info.left, 0); x < right; ++x) {
            const long long sx = (info.srcX + half + (long long)(x - info.left) * info.step) >> 12;
            if (!rowInside || sx < 0 || sx >= img->width) {
                // Positions beyond the source are painted white, like the paper, so rounding at
                // the far edge cannot read outside the rows.
                out[x] = 0xFFFFFFu;
                continue;
            }
            if (sixteenBit) {
                const auto* p = reinterpret_cast<const uint16_t*>(img->rows[sy]) + 4 * sx;
                // Four 16-bit channels per pixel; the high byte of each of the first three is
                // kept, so 0xABCD becomes 0xAB. The first channel lands in the lowest byte, as in
                // the 8-bit branch, where the pixel is copied whole.
                out[x] = uint32_t(p[0] >> 8) | uint32_t(p[1] >> 8) << 8 | uint32_t(p[2] >> 8) << 16;
            } else {
                out[x] = reinterpret_cast<const uint32_t*>(img->rows[sy])[sx] & 0xFFFFFFu;
            }
        }
    }
}

} // namespace

// Top left corner of a sheet on the canvas, with the scroll position taken off. With margin 4,
// pages 200 wide and no scrolling, column 2 starts at 4 + 2 * 209 = 422. The pitch of 9 must match
// the one in updateScrollBars.
QPoint PrintPosterDialog::pageOrigin(int column, int row) const
{
    const int hs = previewArea_->scrollBars(true, 1, 0), vs = previewArea_->scrollBars(false, 1, 0);
    return {marginX_ - hs + column * (pageW_ + 9), marginY_ - vs + row * (pageH_ + 9)};
}

// Scales a rectangle from printer pixels on one sheet to preview pixels on that sheet; callers add
// pageOrigin or translate the painter themselves. Fractions are cut off, so a narrow rectangle can
// shrink to zero width.
orx::_trect PrintPosterDialog::PaperToWindow(const orx::_trect& r) const
{
    const int pw = layout_.metrics.widthPx, ph = layout_.metrics.heightPx;
    if (pageW_ == 0 || pageH_ == 0 || pw == 0 || ph == 0)
        return {0, 0, 0, 0};
    // Printer pixels per preview pixel, separately for each direction: 4960 across a 496 pixel
    // page gives 10, and a left edge of 100 becomes 10.
    const double s = double(pw) / pageW_, sv = double(ph) / pageH_;
    return {int(r.left / s), int(r.top / sv), int(r.right / s), int(r.bottom / sv)};
}

// Recomputes everything that depends on printer, viewport or zoom: metrics, borders, page size in
// the preview, margins and scroll bars. Call it after a change of zoom_, as nothing else here
// derives pageW_ and pageH_ from it.
void PrintPosterDialog::UpdatePaperPos()
{
    readMetrics();
    if (printer_ && layout_.CheckBorder()) {
        for (int i = 0; i < 4; ++i) {
            // The edits are being brought in line with the layout; with signals on, each setValue
            // could be taken for input by the user.
            const QSignalBlocker block(borderEdits_[i]);
            borderEdits_[i]->setValue(layout_.borders[i]);
        }
    }
    const int vw = std::max(1, previewArea_->viewport()->width()), vh = std::max(1, previewArea_->viewport()->height());
    const int pw = layout_.metrics.widthPx, ph = layout_.metrics.heightPx;
    // The larger ratio decides, so that the whole sheet fits at zoom 100. A sheet of 4960 x 7016
    // in a view of 800 x 600 gives 6.2 and 11.69; the height wins and pageW_ becomes 424 - 8 =
    // 416.
    const double scale = std::max(double(pw) / vw, double(ph) / vh);
    if (scale > 0) {
        pageW_ = int(pw / scale) * zoom_ / 100 - 8;
        pageH_ = int(ph / scale) * zoom_ / 100 - 8;
    } else {
        pageW_ = pageH_ = 0;
    }
    // At a small zoom in a small view the fixed 8 pixels can exceed the page. Zero then tells the
    // drawing methods that there is nothing to scale.
    pageW_ = std::max(pageW_, 0);
    pageH_ = std::max(pageH_, 0);
    marginX_ = marginY_ = 4;
    updateScrollBars();
}

// Picks the direction in which the poster fills more of the view and divides 100 by its page
// count: three pages across as the tighter direction give zoom 33. It only sets zoom_;
// UpdatePaperPos has to follow.
void PrintPosterDialog::fittingZoom()
{
    const double vw = std::max(1, previewArea_->viewport()->width()), vh = std::max(1, previewArea_->viewport()->height());
    const int n = layout_.pagesAcross * layout_.metrics.widthPx / vw > layout_.pagesDown * layout_.metrics.heightPx / vh
                      ? layout_.pagesAcross
                      : layout_.pagesDown;
    // From nine pages on the division gives 11 or less and 12 is used instead, the same lower
    // limit as in zooming out; the scroll bars then reach the rest.
    zoom_ = std::max(12, 100 / std::max(1, n));
}

void PrintPosterDialog::updateScrollBars()
{
    const int vw = previewArea_->viewport()->width(), vh = previewArea_->viewport()->height();
    // The pages lie at a pitch of their size plus 9 pixels; counting the
    // last one without its gap lets a single page at zoom 100 fill the view
    // exactly while every page stays reachable.
    int cw = std::max(vw, marginX_ + layout_.pagesAcross * (pageW_ + 9) - 5);
    // For one page at zoom 100 in a view 600 high, limited by height, pageH_ is 592 and the sum is
    // 4 + 601 - 5 = 600, just the view.
    int ch = std::max(vh, marginY_ + layout_.pagesDown * (pageH_ + 9) - 5);
    int sx = 0, sy = 0;
    // A negative margin is turned into a scroll position: -30 becomes margin 0, position 30 and 30
    // more pixels of content, so the pages stay where they were.
    if (marginX_ < 0) {
        sx = -marginX_;
        cw += sx;
        marginX_ = 0;
    }
    if (marginY_ < 0) {
        sy = -marginY_;
        ch += sy;
        marginY_ = 0;
    }
    // The extents go in before the positions, since a Qt scroll bar limits its value to the range
    // it has at that moment.
    previewArea_->scrollBars(true, 2, cw);
    previewArea_->scrollBars(false, 2, ch);
    previewArea_->scrollBars(true, 0, sx);
    previewArea_->scrollBars(false, 0, sy);
}

// The order is the stacking order: sheets first, then border frames, glue strips and cut marks,
// and the image parts over them. The check boxes are widgets and are only moved, not painted.
void PrintPosterDialog::renderCanvas(QImage* canvas, QRect)
{
    if (!printer_ || !canvas)
        return;
    DrawPaper(canvas);
    DrawBorder(canvas);
    if (glueStrips_)
        DrawGluePreview(canvas);
    if (cutMarks_)
        DrawCutPreview(canvas);
    if (pageH_ == 0 || layout_.metrics.widthPx == 0 || layout_.metrics.heightPx == 0)
        return;
    if (job_.image) {
        DrawFilePreview(canvas);
        DrawCheckBoxes();
    }
}

void PrintPosterDialog::DrawPaper(QImage* canvas)
{
    canvas->fill(0x808080u);
    QPainter p(canvas);
    const int vw = canvas->width(), vh = canvas->height();
    const int W = pageW_, H = pageH_;
    // Single corner pixels are set directly on the image, so each needs its own bounds test; the
    // painter clips by itself, setPixel does not.
    auto dot = [&](int x, int y, QRgb c) {
        if (x >= 0 && y >= 0 && x < vw && y < vh)
            canvas->setPixel(x, y, c);
    };
    for (int j = 0; j < layout_.pagesDown; ++j)
        for (int i = 0; i < layout_.pagesAcross; ++i) {
            const QPoint o = pageOrigin(i, j);
            const int X = o.x(), Y = o.y();
            if (!(X - 1 <= vw && Y + 1 <= vh && X + W >= -1 && Y + H + 1 >= -1))
                continue;
            p.setPen(Qt::black);
            p.setBrush(Qt::white);
            // An outline drawn by QPainter reaches one pixel beyond the QRect to the right and
            // below, so this frame ends at X + W - 1 and the shadow starts right after it at X +
            // W.
            p.drawRect(QRect(QPoint(X - 1, Y - 1), QPoint(X + W - 2, Y + H - 2)));
            p.setPen(QColor(0x464646));
            p.drawLine(X + W, Y + 1, X + W, Y + H);
            p.drawLine(X + W, Y + H, X, Y + H);
            // The painter is closed while pixels are written straight into the image. Each begin
            // resets its state, which is why the pen is set anew afterwards.
            p.end();
            dot(X + W, Y, 0xFF585858u);
            dot(X, Y + H, 0xFF585858u);
            p.begin(canvas);
            p.setPen(QColor(0x585858));
            p.drawLine(X + W + 1, Y + 2, X + W + 1, Y + H + 1);
            p.drawLine(X + W + 1, Y + H + 1, X + 1, Y + H + 1);
            p.end();
            dot(X + W + 1, Y + H + 1, 0xFF6C6C6Cu);
            p.begin(canvas);
            p.setPen(QColor(0x6C6C6C));
            p.drawLine(X + W + 2, Y + 4, X + W + 2, Y + H + 2);
            p.drawLine(X + W + 1, Y + H + 2, X + 3, Y + H + 2);
        }
}

void PrintPosterDialog::DrawBorder(QImage* canvas)
{
    const int pw = layout_.metrics.widthPx;
    if (!printer_ || pageW_ == 0 || pageH_ == 0 || pw == 0 || layout_.metrics.heightPx == 0)
        return;
    // One scale, taken from the width, serves all four sides. The border indexes run left, top,
    // right, bottom.
    const double s = double(pw) / pageW_;
    const double l = layout_.borderPixels(0) / s, t = layout_.borderPixels(1) / s;
    const double r = layout_.borderPixels(2) / s, b = layout_.borderPixels(3) / s;
    QPainter p(canvas);
    p.setPen(QPen(QColor(0xB0B0B0), 0, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    for (int j = 0; j < layout_.pagesDown; ++j)
        for (int i = 0; i < layout_.pagesAcross; ++i) {
            const QPoint o = pageOrigin(i, j);
            const QPoint a(int(o.x() + l), int(o.y() + t));
            p.drawRect(QRect(a, a + QPoint(int(pageW_ - l - r - 2) - 1, int(pageH_ - t - b - 2) - 1)));
        }
}

void PrintPosterDialog::DrawGluePreview(QImage* canvas) { DrawSheetMarks(canvas, &PrintPosterDialog::PrintGlue); }

void PrintPosterDialog::DrawCutPreview(QImage* canvas) { DrawSheetMarks(canvas, &PrintPosterDialog::PrintCutmarks); }

// Runs a print routine on every preview sheet, so preview and paper share one geometry. Only the
// units differ: at 24 printer pixels per millimetre and ten printer pixels per preview pixel, the
// routine gets 2.4 as its millimetre.
void PrintPosterDialog::DrawSheetMarks(QImage* canvas, SheetMarks marks)
{
    if (!printer_ || pageW_ == 0 || layout_.metrics.widthPx == 0)
        return;
    const double s = double(layout_.metrics.widthPx) / pageW_;
    QPainter p(canvas);
    for (int j = 0; j < layout_.pagesDown; ++j)
        for (int i = 0; i < layout_.pagesAcross; ++i) {
            orx::_trect source, target;
            layout_.GetImgRect(i, j, &source, &target, 0);
            const QPoint o = pageOrigin(i, j);
            p.save();
            // The routines count from the sheet's own corner, as on the printer; save and restore
            // keep this shift, the pen and the brush from reaching the next sheet.
            p.translate(o);
            marks(layout_, mmToPixels(1.0) / s, &p, i, j, pageW_, pageH_, PaperToWindow(target));
            p.restore();
        }
}

void PrintPosterDialog::DrawFilePreview(QImage* canvas)
{
    const double overlap = mmToPixels(overlap_);
    for (int j = 0; j < layout_.pagesDown; ++j)
        for (int i = 0; i < layout_.pagesAcross; ++i) {
            orx::_trect source, target;
            layout_.GetImgRect(i, j, &source, &target, overlap);
            const orx::_trect r = PaperToWindow(target);
            const QPoint o = pageOrigin(i, j);
            int x0 = o.x() + r.left, x1 = o.x() + r.right, y0 = o.y() + r.top, y1 = o.y() + r.bottom;
            // This sheet has no part of the image on it.
            if (!(source.left < source.right))
                continue;
            // A part thinner than a pixel still gets one, which also keeps the divisions below
            // away from a zero extent.
            if (x1 == x0)
                ++x1;
            if (y1 == y0)
                ++y1;
            int step = 4096;
            // The longer source side gives the step, as rounding weighs less there: 4096 source
            // columns on 512 preview pixels give 4096 / 0.125 = 32768, eight source pixels each.
            if (source.bottom - source.top < source.right - source.left)
                step = int(4096 / (double(x1 - x0) / (source.right - source.left)));
            else if (source.bottom > source.top)
                step = int(4096 / (double(y1 - y0) / (source.bottom - source.top)));
            // Only the far edges are clamped. Clamping x0 or y0 too would shift the image on a
            // sheet that is partly scrolled out.
            x1 = std::clamp(x1, 0, canvas->width());
            y1 = std::clamp(y1, 0, canvas->height());
            if (x0 >= canvas->width() || y0 >= canvas->height())
                continue;
            _QtBitmapUpdateInfo info;
            info.step = step;
            info.srcX = source.left * 4096;
            info.srcY = source.top * 4096;
            info.bitmap = canvas;
            info.left = x0;
            info.top = y0;
            info.right = x1;
            info.bottom = y1;
            info.image = job_.image;
            UpdatePreviewPic(info, job_.bitsPerPixel == 64);
            if (job_.displayTransform)
                orx::ColorManagement::applyDisplayTransform(job_.displayTransform, canvas, std::max(x0, 0),
                                                            std::max(y0, 0), std::min(canvas->width(), x1),
                                                            std::min(canvas->height(), y1), true);
        }
}

void PrintPosterDialog::DrawCheckBoxes()
{
    for (int j = 0; j < layout_.pagesDown; ++j)
        for (int i = 0; i < layout_.pagesAcross; ++i) {
            // Boxes are stored row by row: with three pages across, column 1 of row 2 is box 7.
            // PrintPosterImg uses the same numbering; a sheet without a box is passed over.
            const size_t index = size_t(i + j * layout_.pagesAcross);
            if (index >= pageBoxes_.size())
                continue;
            const QPoint o = pageOrigin(i, j);
            pageBoxes_[index]->move(o.x() + 2, o.y() + 2);
        }
}

void PrintPosterDialog::on_pageSizeAction_triggered()
{
    fittingZoom();
    UpdatePaperPos();
    previewArea_->viewport()->update();
}

void PrintPosterDialog::on_zoomInAction_triggered()
{
    // Doubling stops from 400 on, so the largest value reachable is twice 399.
    if (zoom_ <= 399)
        zoom_ *= 2;
    UpdatePaperPos();
    previewArea_->viewport()->repaint();
}

void PrintPosterDialog::on_zoomOutAction_triggered()
{
    zoom_ = zoom_ >= 24 ? zoom_ / 2 : 12;
    UpdatePaperPos();
    previewArea_->viewport()->repaint();
}

void PrintPosterDialog::on_selectAllPagesAction_triggered()
{
    for (QCheckBox* b : pageBoxes_)
        b->setChecked(true);
    UpdatePageLabel();
}

void PrintPosterDialog::on_deselectPagesAction_triggered()
{
    for (QCheckBox* b : pageBoxes_)
        b->setChecked(false);
    UpdatePageLabel();
}

void PrintPosterDialog::checkBox_stateChanged(int)
{
    UpdatePageLabel();
}

void PrintPosterDialog::on_previewArea_customContextMenuRequested(const QPoint& pos)
{
    contextMenu_->exec(previewArea_->mapToGlobal(pos));
}

// Lays the poster out in two passes: the first reads the printer metrics the page counts depend
// on, the second fits the zoom to the final page counts and derives the page sizes again.
void PrintPosterDialog::showEvent(QShowEvent* event)
{
    if (QWidget* main = shellMainWindow()) {
        move(main->pos());
        resize(main->size());
        if (main->isMaximized())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    UpdatePaperPos();
    UpdateBorderControls();
    layout_.SetPageNumber(initialPages_, true);
    if (layout_.pagesDown >= 2)
        layout_.SetPageNumber(1, false);
    UpdatePageCount();
    updateScrollBars();
    layout_.PositionPosterImg(layout_.position);
    UpdateImageControls();
    fittingZoom();
    UpdatePaperPos();
    previewArea_->viewport()->update();
    QDialog::showEvent(event);
}
