// The panels of the editing steps after a stitch: alignment (edit mode 3),
// details (4), exposure (5), blending (6) and horizon (11).

#include "app/toolbox/toolbox_dialog.h"

#include "app/dialogs/progress.h"
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/registration/single_row/overlap.h"

#include <QApplication>
#include <QCursor>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The button code that ShellMessageBox returns for Yes.
constexpr int kYes = 16384;
// Delay between a change of yaw, pitch or roll and its transfer to the image.
constexpr int kAlignTimerMs = 700;

// Null for any other kind of document, so the result also serves as the test for a multi-row one.
orx::PanoramaMultiRow* asMultiRow(orx::PanoramaBase* doc) { return dynamic_cast<orx::PanoramaMultiRow*>(doc); }

// The image at the current index: of the connected list for a multi-row
// document, else the working image; null when there is none.
orx::PanoImage* currentImage(orx::PanoramaBase* doc, int index)
{
    if (index < 0)
        return nullptr;
    if (auto* mr = asMultiRow(doc)) {
        auto* list = mr->getConnectedImages();
        return size_t(index) < list->size() ? (*list)[size_t(index)] : nullptr;
    }
    return index < doc->imageCount() ? doc->image(index) : nullptr;
}

// Reads the document's own image list for every kind of document, unlike currentImage. The bounds
// check lets callers pass currentIndex() + 1 and get null when the current image is the last.
orx::PanoImage* workingImage(orx::PanoramaBase* doc, int index)
{
    return index >= 0 && index < doc->imageCount() ? doc->image(index) : nullptr;
}

QString fileNameOf(const std::string& path)
{
    // Either kind of slash ends the folder part; a path without one is returned whole.
    const size_t slash = path.find_last_of("/\\");
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Round half up of a quotient of integers.
int roundedPercent(long long numerator, long long denominator)
{
    // The denominator must not be 0. For example 25 over 2 is 12.5 and gives 13.
    return int(std::floor(double(numerator) / double(denominator) + 0.5));
}

void repaintRect(MDIChildWin* w, const orx::_trect& r)
{
    // right and bottom are exclusive edges. The untouched start value of moveActiveTiles has both
    // at 0 and so paints nothing.
    if (w && w->canvas() && (r.right > 1 || r.bottom > 1))
        w->canvas()->viewport()->repaint(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace

void ToolboxDialog::afterImageChange(const ToolboxTarget& t)
{
    // The renderer is invalidated before the repaint; the other way round, painting could run
    // while the renderer still counts as valid.
    if (t.window && t.window->renderer())
        t.window->renderer()->setInvalid();
    repaint(t);
}

// ---- Alignment

// The right image of the current pair moves by its neighbour offset; the
// strip, its size and the title follow.
void ToolboxDialog::setPairOffset(int value, bool horizontal)
{
    // alignRefresh sets this flag while it fills the spin boxes. Without the test, their change
    // signals would write clamped or half-set values back into the image.
    if (alignUpdating)
        return;
    const ToolboxTarget t = target();
    if (!t)
        return;
    // With current index 1 the pair is images 1 and 2, and the offset goes into image 2. On the
    // last image there is no right neighbour and nothing changes.
    orx::PanoImage* b = workingImage(t.doc, t.doc->currentIndex() + 1);
    if (!b)
        return;
    (horizontal ? b->srState.offsetX : b->srState.offsetY) = value;
    updateScrollBars(t);
    if (t.window)
        t.window->UpdateTitle();
    repaint(t);
}

void ToolboxDialog::ovXEditValueChanged(int v) { setPairOffset(v, true); }

void ToolboxDialog::ovYEditValueChanged(int v) { setPairOffset(v, false); }

void ToolboxDialog::startAlignTimer()
{
    // Shots are neither merged nor cancelled: three quick changes lead to three calls of
    // intTimerUpdate, and those that find the values already stored do nothing. Having this dialog
    // as the context object drops a pending shot when the dialog is destroyed.
    if (!alignUpdating)
        QTimer::singleShot(kAlignTimerMs, this, &ToolboxDialog::intTimerUpdate);
}

void ToolboxDialog::mrYawEditValueChanged(double) { startAlignTimer(); }
void ToolboxDialog::mrPitchEditValueChanged(double) { startAlignTimer(); }
void ToolboxDialog::mrRollEditValueChanged(double) { startAlignTimer(); }

void ToolboxDialog::intTimerUpdate()
{
    // Target, panel and image are looked up afresh, since any of them may have changed during the
    // delay.
    const ToolboxTarget t = target();
    if (!t || !asMultiRow(t.doc) || currentPanel != alignMrPanel || t.doc->currentIndex() < 0)
        return;
    orx::PanoImage* img = currentImage(t.doc, t.doc->currentIndex());
    if (!img)
        return;
    // Both arrays list yaw, pitch and roll in the same order; index k pairs a field with its spin
    // box.
    double* values[] = {&img->orientation.yaw, &img->orientation.pitch, &img->orientation.roll};
    const QDoubleSpinBox* edits[] = {alignMr.mrYawEdit, alignMr.mrPitchEdit, alignMr.mrRollEdit};
    for (int k = 0; k < 3; ++k) {
        if (*values[k] != edits[k]->value()) {
            *values[k] = edits[k]->value();
            afterImageChange(t);
        }
    }
}

void ToolboxDialog::alignRefresh(const ToolboxTarget& t)
{
    // Clears alignUpdating on each way out, the early returns included. A flag left set would make
    // the alignment controls dead.
    struct Guard {
        bool& f;
        explicit Guard(bool& g) : f(g) { f = true; }
        ~Guard() { f = false; }
    } guard(alignUpdating);
    orx::PanoramaBase* doc = t.doc;
    const int i = doc->currentIndex();
    if (asMultiRow(doc)) {
        QWidget* controls[] = {alignMr.mrYawEdit,   alignMr.mrPitchEdit, alignMr.mrRollEdit,
                               alignMr.mrYawLabel,  alignMr.mrPitchLabel, alignMr.mrRollLabel,
                               alignMr.unitLabel,   alignMr.unitLabel_2,  alignMr.unitLabel_3};
        // Without a selected image the angles show 0 and are disabled. The guard keeps these zeros
        // from starting the align timer.
        if (i < 0) {
            alignMr.alignMRLabel->hide();
            alignMr.mrYawEdit->setValue(0);
            alignMr.mrPitchEdit->setValue(0);
            alignMr.mrRollEdit->setValue(0);
            for (QWidget* w : controls)
                w->setEnabled(false);
            return;
        }
        orx::PanoImage* img = currentImage(doc, i);
        // The translated text is itself the format string, so a translation must keep exactly one
        // %d.
        QString label = QString::asprintf(qPrintable(tr("Bild %d:")), i + 1);
        if (img)
            label += QStringLiteral("   ") + fileNameOf(img->fileName);
        alignMr.alignMRLabel->setText(label);
        alignMr.alignMRLabel->show();
        for (QWidget* w : controls)
            w->setEnabled(true);
        if (img) {
            alignMr.mrYawEdit->setValue(img->orientation.yaw);
            alignMr.mrPitchEdit->setValue(img->orientation.pitch);
            alignMr.mrRollEdit->setValue(img->orientation.roll);
        }
        return;
    }
    orx::PanoImage* a = workingImage(doc, i);
    orx::PanoImage* b = workingImage(doc, i + 1);
    if (!a || !b)
        return;
    align.ovStatus->setText(QString::asprintf(qPrintable(tr("Bild %d und %d:")), i + 1, i + 2));
    const int x = b->srState.offsetX, y = b->srState.offsetY;
    const int w = std::min(a->width, b->width), h = std::min(a->height, b->height);
    align.ovXEdit->setValue(x);
    align.ovYEdit->setValue(y);
    // The overlap limits are percentages of the narrower image. With a width of 1000, a MinOverlap
    // of 5 and a MaxOverlap of 50 the range is 51 to 500. The max keeps the upper limit from
    // falling below the lower one.
    const int m = config.stitch.MinOverlap * w / 100 + 1;
    align.ovXEdit->setRange(m, std::max(config.stitch.MaxOverlap * w / 100, m));
    const int v = config.stitch.MaxVertOffset * h / 100;
    // Heights of 1000 and 900 with a MaxVertOffset of 10 give v = 90 and d = 190, so the range is
    // -90 to 190. If the right image is much taller, d drops below -v, hence the min and max in
    // the next step.
    const int d = a->height - b->height + v;
    align.ovYEdit->setRange(std::min(-v, d), std::max(-v, d));
    // Set once more because the earlier calls were clamped to the range of the pair shown before:
    // an offset of 300 under an old maximum of 200 would otherwise stay at 200.
    align.ovXEdit->setValue(x);
    align.ovYEdit->setValue(y);
}

// ---- Details

orx::Overlap* ToolboxDialog::currentOverlap(const ToolboxTarget& t) const
{
    // An empty target is allowed and gives null, so callers need to test only the overlap. The
    // overlap with index i joins images i and i + 1.
    return t ? t.doc->overlap(t.doc->currentIndex()) : nullptr;
}

// Moves each active tile by one pixel, or with reset puts back its saved state, then repaints only
// the area touched. direction is ignored on a reset.
void ToolboxDialog::moveActiveTiles(const ToolboxTarget& t, int direction, bool reset)
{
    const int i = t.doc->currentIndex();
    orx::PanoImage* a = workingImage(t.doc, i);
    orx::PanoImage* b = workingImage(t.doc, i + 1);
    orx::Overlap* o = t.doc->overlap(i);
    if (!a || !b || !o || o->first_active_tile() < 0)
        return;
    // Starts inside out, so the first tile's rectangle replaces all four edges in the min and max
    // steps below.
    orx::_trect united{10000, 10000, 0, 0};
    for (int index : o->activeTiles) {
        if (index < 0 || size_t(index) >= o->tiles.size())
            continue;
        // The old state is kept because the clip rectangle is computed from the tile before and
        // after the move.
        const orx::_tileoffset before = o->tiles[size_t(index)];
        orx::_tileoffset after = before;
        if (reset) {
            // A tile without a saved counterpart stays as it is.
            if (size_t(index) >= o->savedTiles.size())
                continue;
            after = o->savedTiles[size_t(index)];
        } else {
            // Up and left raise the offset, down and right lower it: from 0,0 the up button leads
            // to 0,1 and the left button to 1,0.
            switch (direction) {
            case 0: after.offset.y += 1; break;
            case 1: after.offset.y -= 1; break;
            case 2: after.offset.x += 1; break;
            case 3: after.offset.x -= 1; break;
            default: break;
            }
        }
        // Stored before tile_preview, which is given only the index and so has to find the new
        // offset in the list.
        o->tiles[size_t(index)] = after;
        o->tile_preview(unsigned(index));
        if (t.window && t.window->displayProps()) {
            const auto state = [](const orx::_tileoffset& r) {
                return orx::DisplayProps::TileState{r.rect, float(r.offset.x), float(r.offset.y)};
            };
            const orx::_trect r = t.window->displayProps()->tileClipRect(
                o->width, b->srState.posX, std::max(a->srState.posY, b->srState.posY), state(before), state(after));
            united.left = std::min(united.left, r.left);
            united.top = std::min(united.top, r.top);
            united.right = std::max(united.right, r.right);
            united.bottom = std::max(united.bottom, r.bottom);
        }
    }
    // A single offset can be shown only for a single active tile; several may differ, so dashes
    // stand in for the numbers.
    if (o->activeTiles.size() == 1 && size_t(o->activeTiles[0]) < o->tiles.size()) {
        const orx::tpoint off = o->tiles[size_t(o->activeTiles[0])].offset;
        details.tileLabel->setText(QString::asprintf(qPrintable(tr("Offset X: %d  Y: %d Pixel")), off.x, off.y));
    } else {
        details.tileLabel->setText(tr("Offset X: -  Y: - Pixel"));
    }
    repaintRect(t.window, united);
    sendContentChanged();
}

void ToolboxDialog::tileMoveClick(int direction)
{
    if (const ToolboxTarget t = target())
        moveActiveTiles(t, direction, false);
}

void ToolboxDialog::tileUpButtonClicked() { tileMoveClick(0); }
void ToolboxDialog::tileDownButtonClicked() { tileMoveClick(1); }
void ToolboxDialog::tileLeftButtonClicked() { tileMoveClick(2); }
void ToolboxDialog::tileRightButtonClicked() { tileMoveClick(3); }

void ToolboxDialog::tileResetButtonClicked()
{
    if (const ToolboxTarget t = target())
        moveActiveTiles(t, -1, true);
}

// Sets the offset of each tile in the current overlap to zero, active or not.
// tilesResetButtonClicked goes back to the saved tiles instead.
void ToolboxDialog::tilesNullButtonClicked()
{
    const ToolboxTarget t = target();
    orx::Overlap* o = currentOverlap(t);
    if (!o)
        return;
    for (size_t k = 0; k < o->tiles.size(); ++k) {
        o->tiles[k].offset = {0, 0};
        o->tile_preview(unsigned(k));
    }
    FormUpdate();
    repaint(t);
    sendContentChanged();
}

void ToolboxDialog::tilesResetButtonClicked()
{
    const ToolboxTarget t = target();
    orx::Overlap* o = currentOverlap(t);
    if (!o)
        return;
    // Replaces the whole list, so rectangles and tile count return to the saved state along with
    // the offsets. The previews are rebuilt from it afterwards.
    o->tiles = o->savedTiles;
    for (size_t k = 0; k < o->tiles.size(); ++k)
        o->tile_preview(unsigned(k));
    FormUpdate();
    repaint(t);
    sendContentChanged();
}

// Steps in reading order by the tiles' rectangles, not by their place in the list. In a 2 by 2
// grid of 64-pixel tiles, forward from left 64, top 0 leads to left 0, top 64, and backward from
// there leads back. There is no wrap: past either end, or for an invalid a, the result is -1.
int ToolboxDialog::nextTile(const orx::Overlap& o, int a, bool forward)
{
    if (a < 0 || size_t(a) >= o.tiles.size())
        return -1;
    const int L = o.tiles[size_t(a)].rect.left, T = o.tiles[size_t(a)].rect.top;
    int found = -1;
    // First the nearest tile to the right in the same row, which needs an equal top edge.
    if (forward) {
        int best = 1000000;
        for (size_t k = 0; k < o.tiles.size(); ++k) {
            const orx::_trect& r = o.tiles[k].rect;
            if (r.top == T && r.left > L && r.left < best) {
                best = r.left;
                found = int(k);
            }
        }
        if (found < 0) {
            int top = 1000000, left = 1000000;
            for (size_t k = 0; k < o.tiles.size(); ++k) {
                const orx::_trect& r = o.tiles[k].rect;
                // A tile replaces the candidate only if neither its top nor its left is larger. On
                // a full grid this ends at the leftmost tile of the next row, whatever the order
                // of the list.
                if (r.top > T && r.top <= top && r.left <= left) {
                    top = r.top;
                    left = r.left;
                    found = int(k);
                }
            }
        }
    } else {
        // Starts at -1 so that a tile at left 0 can still win.
        int best = -1;
        for (size_t k = 0; k < o.tiles.size(); ++k) {
            const orx::_trect& r = o.tiles[k].rect;
            if (r.top == T && r.left < L && r.left > best) {
                best = r.left;
                found = int(k);
            }
        }
        if (found < 0) {
            int top = -1, left = -1;
            for (size_t k = 0; k < o.tiles.size(); ++k) {
                const orx::_trect& r = o.tiles[k].rect;
                // The mirror image of the forward search: on a full grid it ends at the rightmost
                // tile of the row above.
                if (r.top < T && r.top >= top && r.left >= left) {
                    top = r.top;
                    left = r.left;
                    found = int(k);
                }
            }
        }
    }
    return found;
}

void ToolboxDialog::stepTile(bool forward)
{
    const ToolboxTarget t = target();
    orx::Overlap* o = currentOverlap(t);
    if (!o || o->tiles.empty())
        return;
    // With several active tiles the step starts from the first. With none active the index is
    // negative, nextTile returns -1 and the selection stays.
    const int n = nextTile(*o, o->first_active_tile(), forward);
    if (n < 0)
        return;
    o->set_active_tile(n);
    FormUpdate();
    repaint(t);
}

void ToolboxDialog::tileNextButtonClicked() { stepTile(true); }
void ToolboxDialog::tilePrevButtonClicked() { stepTile(false); }

void ToolboxDialog::tileDiffBoxClicked()
{
    // Stored before the target is tested, so the choice is kept even when no document is open.
    config.stitch.TileDiffView = details.tileDiffBox->isChecked() ? 1 : 0;
    const ToolboxTarget t = target();
    if (!t)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (orx::Overlap* o = currentOverlap(t))
        for (size_t k = 0; k < o->tiles.size(); ++k)
            o->tile_preview(unsigned(k));
    repaint(t);
    sendContentChanged();
    QApplication::restoreOverrideCursor();
}

void ToolboxDialog::detailsRefresh(const ToolboxTarget& t)
{
    const int i = t.doc->currentIndex();
    orx::Overlap* o = t.doc->overlap(i);
    if (!o)
        return;
    // May be -1 with no active tile; the offset shown then stays 0,0 and the label is disabled.
    const int a = o->first_active_tile();
    const int count = int(o->tiles.size());
    orx::tpoint off{0, 0};
    if (a >= 0 && a < count)
        off = o->tiles[size_t(a)].offset;
    for (QWidget* w : {details.tileResetButton, details.tileLeftButton, details.tileRightButton, details.tileUpButton,
                       details.tileDownButton})
        w->setEnabled(a != -1);
    details.tileNextButton->setEnabled(a >= 0 && a < count - 1);
    details.tilePrevButton->setEnabled(a > 0);
    details.tileLabel->setEnabled(a >= 0);
    // Fewer than two includes none at all. Image and tile numbers are counted from 0 internally
    // and shown from 1.
    if (o->activeTiles.size() < 2) {
        details.tileLabel->setText(QString::asprintf(qPrintable(tr("Offset X: %d  Y: %d Pixel")), off.x, off.y));
        details.tileLabel2->setText(QString::asprintf(qPrintable(tr("Bild %d und %d, Kachel %d")), i + 1, i + 2,
                                                      o->getOrderedTileNum(a) + 1));
    } else {
        details.tileLabel->setText(tr("Offset X: -  Y: - Pixel"));
        details.tileLabel2->setText(QString::asprintf(qPrintable(tr("Bild %d und %d")), i + 1, i + 2));
    }
    details.tileDiffBox->setChecked(config.stitch.TileDiffView != 0);
}

// ---- Exposure

void ToolboxDialog::recomputeExposure(const ToolboxTarget& t, int index, bool refresh)
{
    // The tables are updated before the repaint that shows their effect. Callers pass -1 from the
    // two check boxes, -2 from the two correction bars and an image index from the two match bars.
    // Only the check boxes ask for a refresh, since their state enables or disables other
    // controls.
    t.doc->UpdateImgLUTs(index);
    afterImageChange(t);
    if (refresh)
        FormUpdate();
    sendContentChanged();
}

void ToolboxDialog::expCorrCheckClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // Kept in the document's own settings, unlike the frame switch in exposureNoBandBoxClicked,
    // which goes into the dialog's config.
    t.doc->config()->autoCorrect = exposure.expCorrCheck->isChecked();
    recomputeExposure(t, -1, true);
}

void ToolboxDialog::expMatchCheckClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    t.doc->config()->autoMatch = exposure.expMatchCheck->isChecked();
    recomputeExposure(t, -1, true);
}

void ToolboxDialog::expCorrAmBarValueChanged(int v)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    t.doc->config()->expAmount = double(v);
    recomputeExposure(t, -2, false);
}

void ToolboxDialog::expCorrBrightBarValueChanged(int v)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    t.doc->config()->expBrightness = double(v);
    recomputeExposure(t, -2, false);
}

void ToolboxDialog::expMatchAmBarValueChanged(int v)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    const int i = t.doc->currentIndex();
    orx::PanoImage* img = currentImage(t.doc, i);
    if (!img)
        return;
    img->expMatch.matchAmount = v;
    recomputeExposure(t, i, false);
}

void ToolboxDialog::expMatchBrightBarValueChanged(int v)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    const int i = t.doc->currentIndex();
    orx::PanoImage* img = currentImage(t.doc, i);
    if (!img)
        return;
    img->expMatch.brightness = v;
    // The closing duplicate of a 360-degree strip shares the first image's brightness.
    const int n = t.doc->imageCount();
    // With five images, 0 and 4 are kept equal while 2 changes alone. Only the brightness is
    // shared, not the match amount. The test n > 1 leaves out a strip whose first image is also
    // its last.
    if (!t.doc->isMultiRow() && !t.doc->IsSrcPano() && t.doc->config()->full360 && n > 1) {
        if (i == 0)
            t.doc->image(n - 1)->expMatch.brightness = v;
        else if (i == n - 1)
            t.doc->image(0)->expMatch.brightness = v;
    }
    recomputeExposure(t, i, false);
}

void ToolboxDialog::exposureNoBandBoxClicked()
{
    // Affects only the display, so a plain repaint is enough and no table is recomputed.
    config.HideImageFrame = exposure.exposureNoBandBox->isChecked() ? 1 : 0;
    if (const ToolboxTarget t = target())
        repaint(t);
}

void ToolboxDialog::exposureRefresh(const ToolboxTarget& t)
{
    const orx::_panoconfig* c = t.doc->config();
    const int i = t.doc->currentIndex();
    exposure.expImageLabel->setText(i < 0 ? QString() : QString::asprintf(qPrintable(tr("Bild %d")), i + 1));
    exposure.expCorrCheck->setChecked(c->autoCorrect);
    exposure.expMatchCheck->setChecked(c->autoMatch);
    // The settings are doubles and the bars hold integers, so a fraction is cut off in the
    // display.
    exposure.expCorrBrightBar->setValue(int(c->expBrightness));
    exposure.expCorrAmBar->setValue(int(c->expAmount));
    for (QWidget* w : {static_cast<QWidget*>(exposure.expCorrAmBar), static_cast<QWidget*>(exposure.expAmLabel1),
                       static_cast<QWidget*>(exposure.expAmLabel2), static_cast<QWidget*>(exposure.expAmLabel3)})
        w->setEnabled(c->autoCorrect);
    // The match controls belong to one image; with none selected they show 0 and are disabled.
    if (i < 0) {
        exposure.expMatchBrightBar->setValue(0);
        exposure.expMatchAmBar->setValue(0);
        exposure.expMatchBrightBar->setEnabled(false);
        exposure.expMatchAmBar->setEnabled(false);
    } else {
        orx::PanoImage* img = currentImage(t.doc, i);
        if (!img)
            return;
        exposure.expMatchAmBar->setValue(img->expMatch.matchAmount);
        // The amount can be set only with automatic matching on, while the brightness below stays
        // available without it.
        exposure.expMatchAmBar->setEnabled(c->autoMatch);
        exposure.expMatchBrightBar->setValue(img->expMatch.brightness);
        exposure.expMatchBrightBar->setEnabled(true);
    }
    for (QWidget* w : {exposure.expMatchLabel1, exposure.expMatchLabel2, exposure.expMatchLabel3})
        w->setEnabled(c->autoMatch && i >= 0);
    for (QWidget* w : {exposure.Label1, exposure.Label2, exposure.Label3})
        w->setEnabled(i >= 0);
    exposure.exposureNoBandBox->setChecked(config.HideImageFrame != 0);
}

// ---- Blending

ToolboxDialog::BlendBand ToolboxDialog::blendBandForWidth(int W, int widthPercent, int positionPercent)
{
    // The position is a percentage of the room left beside the band, not of the whole overlap.
    // With W = 200, width 25 and position 50 the band is 50 wide, the room is 150, and the result
    // is 75 to 125.
    BlendBand b;
    // Rounded to the nearest pixel, but at least one: 1 percent of 30 rounds to 0 and becomes 1.
    int w = int(double(W * widthPercent) / 100.0 + 0.5);
    if (w == 0)
        w = 1;
    if (w > W)
        w = W;
    b.start = int(double((W - w) * positionPercent) / 100.0 + 0.5);
    b.end = std::min(b.start + w, W);
    // A band as wide as the overlap cannot be moved.
    b.positionEnabled = w < W;
    return b;
}

ToolboxDialog::BlendBand ToolboxDialog::blendBandForPosition(int W, int start, int end, int positionPercent)
{
    BlendBand b;
    // Keeps the present width, counting an empty band as one pixel. For W = 200 and a band of 75
    // to 125, position 100 gives 150 to 200.
    const int w = start == end ? 1 : end - start;
    b.start = int(double((W - w) * positionPercent) / 100.0 + 0.5);
    b.end = std::min(b.start + w, W);
    b.positionEnabled = w < W;
    return b;
}

void ToolboxDialog::blendWidthBarValueChanged(int)
{
    // While updating is set, bar changes must not alter the band, as they do not come from the
    // user.
    if (updating)
        return;
    orx::Overlap* o = currentOverlap(target());
    if (!o || o->width <= 0)
        return;
    blend.blendWidthLabel->setNum(blend.blendWidthBar->value());
    const BlendBand b = blendBandForWidth(o->width, blend.blendWidthBar->value(), blend.blendPosBar->value());
    blend.blendPosBar->setEnabled(b.positionEnabled);
    o->blendStart = b.start;
    o->blendEnd = b.end;
    // Stopping and starting begins the interval anew, so the costly blend waits until the bar has
    // been left alone for a whole interval.
    blendTimer->stop();
    blendTimer->start();
}

void ToolboxDialog::blendPosBarValueChanged(int)
{
    if (updating)
        return;
    orx::Overlap* o = currentOverlap(target());
    if (!o || o->width <= 0)
        return;
    blend.blendPosLabel->setNum(blend.blendPosBar->value());
    // The width comes from the stored band, not from the width bar, whose rounded percentage would
    // change the band's pixel width on each move.
    const BlendBand b = blendBandForPosition(o->width, o->blendStart, o->blendEnd, blend.blendPosBar->value());
    o->blendStart = b.start;
    o->blendEnd = b.end;
    blendTimer->stop();
    blendTimer->start();
}

void ToolboxDialog::blendTimerUpdate()
{
    // Makes the timer fire once per start; otherwise it could repeat the blend.
    blendTimer->stop();
    const ToolboxTarget t = target();
    if (!t)
        return;
    const int i = t.doc->currentIndex();
    orx::PanoImage* a = workingImage(t.doc, i);
    orx::PanoImage* b = workingImage(t.doc, i + 1);
    orx::Overlap* o = t.doc->overlap(i);
    if (!a || !b || !o)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    o->manual_overlap_blend();
    sendContentChanged();
    QApplication::restoreOverrideCursor();
    if (t.window && t.window->displayProps()) {
        const orx::DisplayProps* p = t.window->displayProps();
        // Only the overlap is repainted. It begins at the right image's left edge and is offsetX
        // wide.
        const int left = p->img2winX(b->srState.posX);
        const int right = p->img2winX(b->srState.posX + b->srState.offsetX);
        // Vertically the two images share the rows from the lower top to the higher bottom: with
        // tops at 0 and 40 and heights of 1000 these are rows 40 to 1000.
        const int top = p->img2winY(std::max(a->srState.posY, b->srState.posY));
        const int bottom = p->img2winY(std::min(a->srState.posY + a->height, b->srState.posY + b->height));
        if (right + 1 > 1 || bottom >= 2)
            repaintRect(t.window, orx::_trect{left, top, right + 1, bottom});
    }
}

void ToolboxDialog::setBlendMethodBox(bool adaptive)
{
    // Without the blocker, setting the index would call blendMultibandBoxIndexChanged and ask the
    // user the question again.
    const QSignalBlocker blocker(blend.blendMultibandBox);
    blend.blendMultibandBox->setCurrentIndex(adaptive ? 1 : 0);
}

void ToolboxDialog::blendMultibandBoxIndexChanged(int index)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // The box already shows the new choice at this point, so any answer but Yes sets it back to
    // the document's method.
    if (ShellMessageBox::question(this, tr("Soll das Überblend-Verfahren für alle Bildüberlappungen geändert werden?"),
                                  tr("Hinweis"))
        != kYes) {
        setBlendMethodBox(t.doc->config()->adaptiveBlending);
        return;
    }
    orx::PanoramaBase* doc = t.doc;
    // Changed before RestoreBlended is called, so that the blending already finds the new method
    // in the settings.
    doc->config()->adaptiveBlending = index == 1;
    Progress::Show(0);
    if (doc->imageCount() > 0 && doc->image(0)->rows)
        doc->image(0)->freeMemory();
    doc->RestoreBlended(false);
    doc->RestoreBlended(doc->currentIndex());
    sendContentChanged();
    Progress::Close();
    repaint(t);
}

void ToolboxDialog::blendRefresh(const ToolboxTarget& t)
{
    const int i = t.doc->currentIndex();
    orx::Overlap* o = t.doc->overlap(i);
    if (!o)
        return;
    blend.blendStatus->setText(QString::asprintf(qPrintable(tr("Bild %d und %d:")), i + 1, i + 2));
    const int W = o->width;
    // A negative edge counts as 0.
    const int a = std::max(0, o->blendStart), b = std::max(0, o->blendEnd);
    // An overlap of width 0 has no band to set.
    if (W <= 0) {
        blend.blendWidthBar->setValue(100);
        blend.blendPosBar->setValue(0);
        blend.blendWidthBar->setEnabled(false);
        blend.blendPosBar->setEnabled(false);
    } else {
        blend.blendWidthBar->setEnabled(true);
        blend.blendPosBar->setEnabled(b - a < W);
        // The reverse of the two band functions: in an overlap of 200, a band of 75 to 125 shows
        // width 25 and position 50. Multiplying as long long rules out an overflow of the product.
        blend.blendWidthBar->setValue(roundedPercent((long long)(b - a) * 100, W));
        // A band that fills the overlap leaves no room, which would be a division by zero; its
        // position is shown as 0.
        blend.blendPosBar->setValue(b - a == W ? 0 : roundedPercent((long long)a * 100, W - (b - a)));
    }
    // Read back from the bars, so the labels show the values the bars accepted.
    blend.blendWidthLabel->setNum(blend.blendWidthBar->value());
    blend.blendPosLabel->setNum(blend.blendPosBar->value());
    setBlendMethodBox(t.doc->config()->adaptiveBlending);
}

// ---- Horizon

void ToolboxDialog::horizonTurn(int which)
{
    const ToolboxTarget t = target();
    // The multi-row document's quarter turns and levelling are not built
    // yet; the buttons are connected to the one place they will use.
    if (!t || !asMultiRow(t.doc) || !toolboxHooks().turnMultiRow)
        return;
    toolboxHooks().turnMultiRow(asMultiRow(t.doc), which);
    afterImageChange(t);
    sendContentChanged();
}

// The value passed is the button's angle taken from 360, so 90 sends 270 and 270 sends 90. The
// automatic button sends 0, which no turn uses.
void ToolboxDialog::horRot90ItemClicked() { horizonTurn(270); }
void ToolboxDialog::horRot180ItemClicked() { horizonTurn(180); }
void ToolboxDialog::horRot270ItemClicked() { horizonTurn(90); }
void ToolboxDialog::horRotAutoItemClicked() { horizonTurn(0); }

void ToolboxDialog::horMoveHorizontallyBoxClicked()
{
    // Stored with or without a document; the refresh then updates which controls are enabled.
    config.stitch.MRHorizontalOnly = horizon.horMoveHorizontallyBox->isChecked() ? 1 : 0;
    if (target())
        FormUpdate();
}

void ToolboxDialog::horizonRefresh()
{
    // The turn buttons and the horizon box can be used only while the horizontal-only setting is
    // off.
    const bool off = config.stitch.MRHorizontalOnly == 0;
    horizon.horMoveHorizontallyBox->setChecked(!off);
    for (QWidget* w : {static_cast<QWidget*>(horizon.horRot90Item), static_cast<QWidget*>(horizon.horRot180Item),
                       static_cast<QWidget*>(horizon.horRot270Item), static_cast<QWidget*>(horizon.horRotAutoItem),
                       static_cast<QWidget*>(horizon.horizonBox)})
        w->setEnabled(off);
}
