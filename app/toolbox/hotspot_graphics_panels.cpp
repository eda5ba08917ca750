// The hotspots and lens-flare panel (edit mode 9) and the inserted-graphics
// panel (edit mode 12).

#include "app/toolbox/toolbox_dialog.h"

#include "app/shell/host/config.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/base_mouse_handler.h"
#include "core/sourceimage/base_image.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/projection/virtual_camera.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Gives null for a document that is not multi-row; the callers use that as their test for the kind
// of document.
orx::PanoramaMultiRow* asMultiRow(orx::PanoramaBase* doc) { return dynamic_cast<orx::PanoramaMultiRow*>(doc); }

// Ends a running mouse action before a slot changes or repaints what the handler may be working
// on. Deactivate needs a rectangle to be passed, but its content is not used here.
void deactivate(MDIChildWin* w)
{
    if (w && w->mouseHandler()) {
        orx::_trect r{};
        w->mouseHandler()->Deactivate(&r);
    }
}

// Opens the menu at the button's lower left corner. exec returns only when the menu has closed, so
// whatever the entry's slot relies on, such as shapeChoice, must be set before this call.
void openMenuAt(QMenu* menu, QWidget* button) { menu->exec(button->mapToGlobal(QPoint(0, button->height()))); }

} // namespace

// Fills a fixed-size field with UTF-8 and returns the number of bytes copied. Zeroing first and
// copying at most size - 1 bytes keeps the field terminated; size must be at least 1. With size 3,
// the text "aä" has three bytes: n starts at 2, which lies inside "ä", steps back to 1, and only
// "a" is stored.
size_t ToolboxDialog::copyCut(char* field, size_t size, const QString& text)
{
    std::memset(field, 0, size);
    const QByteArray utf8 = text.toUtf8();
    size_t n = std::min(size_t(utf8.size()), size - 1);
    // Never cut inside a character: step back over continuation bytes.
    while (n > 0 && n < size_t(utf8.size()) && (uint8_t(utf8[qsizetype(n)]) & 0xC0) == 0x80)
        --n;
    std::memcpy(field, utf8.constData(), n);
    return n;
}

// The box lists entries 1 and 2 in the opposite order to the stored transition numbers; 3 stays 3
// and anything else becomes 0. Any change here must be mirrored in effectIndexOfTransition, or the
// box would show a different effect from the one chosen.
int ToolboxDialog::transitionOfEffectIndex(int index)
{
    switch (index) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

// Inverse of transitionOfEffectIndex; a transition outside 1 to 3 is shown as entry 0.
int ToolboxDialog::effectIndexOfTransition(int transition)
{
    switch (transition) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

// The hook may be unset or may itself return null, so callers have to test the result.
HotspotPlacement* ToolboxDialog::placement() const
{
    return toolboxHooks().hotspotPlacement ? toolboxHooks().hotspotPlacement() : nullptr;
}

// Folds three cases into one null: no target, no hotspot list, nothing selected. Slots that test
// the result may therefore use the target and its list without further checks.
orx::myHotSpot* ToolboxDialog::selectedHotspot(const ToolboxTarget& t) const
{
    return t && t.doc->hotspots() ? t.doc->hotspots()->selected : nullptr;
}

// Starts a new hotspot: shapeChoice 1 tells chooseShape that the next menu entry is meant for a
// hotspot still to be placed, not for the selected one. A placement left pending from before is
// dropped.
void ToolboxDialog::newHSButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    deactivate(t.window);
    if (HotspotPlacement* p = placement()) {
        p->shapeChoice = 1;
        p->clearPending();
    }
    // hsFormButtonClicked uses the same menu and may have greyed out entries through
    // enableShapeEntries, so all are enabled again here.
    for (QAction* a : hsActions)
        a->setEnabled(true);
    openMenuAt(hsPopup, hotspots.newHSButton);
}

// Works like newHSButtonClicked but offers the lens-flare menu, whose entries are never greyed out
// in these slots.
void ToolboxDialog::newLFButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    deactivate(t.window);
    if (HotspotPlacement* p = placement()) {
        p->shapeChoice = 1;
        p->clearPending();
    }
    openMenuAt(lfPopup, hotspots.newLFButton);
}

// Limits what an existing hotspot may be changed into: type 6 can only stay type 6, the others may
// become types 0 to 4. Entry 5 is thus offered for new hotspots only. hsActions must hold at least
// seven entries.
void ToolboxDialog::enableShapeEntries(int type)
{
    for (int k = 0; k < 7; ++k)
        hsActions[k]->setEnabled(type == 6 ? k == 6 : k <= 4);
}

void ToolboxDialog::hsFormButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // With 0, chooseShape applies the entry to the selected hotspot instead of starting a
    // placement.
    if (HotspotPlacement* p = placement())
        p->shapeChoice = 0;
    orx::myHotSpot* h = selectedHotspot(t);
    if (!h)
        return;
    // Types from 7 up are lens flares and have their own menu, so a hotspot cannot be turned into
    // a flare here, nor a flare into a hotspot.
    if (h->type >= 7) {
        openMenuAt(lfPopup, hotspots.hsFormButton);
        return;
    }
    enableShapeEntries(h->type);
    openMenuAt(hsPopup, hotspots.hsFormButton);
}

// The entry is recognised by the sender. A sender that is no QAction gives null, which chooseShape
// finds in neither list and so treats as no type.
void ToolboxDialog::hsEntry1Clicked() { chooseShape(qobject_cast<QAction*>(sender())); }

// Common end of both menus. Depending on shapeChoice, the entry's type is either kept as
// pendingType for a new hotspot or written to the selected one.
void ToolboxDialog::chooseShape(QAction* entry)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    deactivate(t.window);
    // Fetched before the selection may be cleared below, so that updateDimensions still gets the
    // hotspot that was selected until now.
    orx::myHotSpot* h = selectedHotspot(t);
    hotspots.hsFormButton->setIcon(QIcon());
    HotspotPlacement* p = placement();
    if (!p) {
        repaint(t);
        return;
    }
    const bool choosing = p->shapeChoice != 0;
    if (choosing && !p->crossShown()) {
        p->showCross();
        if (t.doc->hotspots())
            t.doc->hotspots()->selected = nullptr;
    }
    if (h)
        t.doc->hotspots()->updateDimensions(h);
    // Hotspot entries give types 0 to 6 by their position, lens-flare entries follow from 7: the
    // third flare entry has index 2 and becomes type 9.
    int type = int(hsActions.indexOf(entry));
    if (type < 0 && lfActions.indexOf(entry) >= 0)
        type = 7 + int(lfActions.indexOf(entry));
    if (type >= 0) {
        hotspots.hsFormButton->setIcon(entry->icon());
        if (choosing)
            p->pendingType = type;
        else if (h)
            h->type = type;
    }
    // Only a new placement can have cleared the selection, so only then does the form need a
    // refresh.
    if (choosing)
        FormUpdate();
    // Back to 0 so that a later choice does not count as a new placement.
    p->shapeChoice = 0;
    repaint(t);
}

// Repaints and refreshes only if deleteHS reports that something was removed.
void ToolboxDialog::delHSButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t || !t.doc->hotspots())
        return;
    deactivate(t.window);
    if (t.doc->hotspots()->deleteHS(t.doc->hotspots()->selected)) {
        repaint(t);
        FormUpdate();
    }
}

// Serves both colour buttons and tells them apart by the sender. The choice goes to the hotspot,
// the button and the config.
void ToolboxDialog::hsColorButtonClicked()
{
    const ToolboxTarget t = target();
    orx::myHotSpot* h = selectedHotspot(t);
    if (!h)
        return;
    deactivate(t.window);
    const bool border = sender() == hotspots.hsBorderButton;
    const uint32_t old = border ? h->lineColor : h->fillColor;
    // The hotspot's colour is used as plain RGB, so full opacity is added for the dialog. A
    // cancelled dialog returns an invalid colour, which ends the slot without a change.
    const QColor c = QColorDialog::getColor(QColor::fromRgb(QRgb(old | 0xFF000000u)), this);
    if (!c.isValid())
        return;
    // Packs the colour as 0xRRGGBB without alpha: red 255, green 128, blue 0 gives 16711680 +
    // 32768 = 16744448.
    const int value = c.red() * 65536 + c.green() * 256 + c.blue();
    if (border) {
        h->lineColor = uint32_t(value);
        UpdateColorButton(hotspots.hsBorderButton, c);
        config.AppletHotspotBorderColor = value;
    } else {
        h->fillColor = uint32_t(value);
        UpdateColorButton(hotspots.hsColorButton, c);
        config.AppletHotspotColor = value;
    }
    repaint(t);
}

// Each change goes straight into the hotspot. Text too long for the field is shortened there only;
// the edit keeps showing it in full until the next refresh.
void ToolboxDialog::hsUrlEditChanged(const QString&)
{
    if (orx::myHotSpot* h = selectedHotspot(target()))
        copyCut(h->url, sizeof(h->url), hotspots.hsUrlEdit->text());
}

void ToolboxDialog::hsTargetEditChanged(const QString&)
{
    if (orx::myHotSpot* h = selectedHotspot(target()))
        copyCut(h->target, sizeof(h->target), hotspots.hsTargetEdit->text());
}

void ToolboxDialog::hsNameEditChanged()
{
    if (orx::myHotSpot* h = selectedHotspot(target()))
        copyCut(h->name, sizeof(h->name), hotspots.hsNameEdit->toPlainText());
}

void ToolboxDialog::hsEffectBoxIndexChanged(int)
{
    // The refresh shows a lens flare's or another hotspot's effect; that is
    // no choice of the user and must not become the saved default.
    if (updating)
        return;
    orx::myHotSpot* h = selectedHotspot(target());
    if (!h)
        return;
    const int transition = transitionOfEffectIndex(hotspots.hsEffectBox->currentIndex());
    h->transition = uint32_t(transition);
    config.AppletHotspotBlendFX = transition;
}

void ToolboxDialog::hsProjectionTypeChanged(int)
{
    const ToolboxTarget t = target();
    orx::myHotSpot* h = selectedHotspot(t);
    if (!h)
        return;
    deactivate(t.window);
    const int index = hotspots.hsProjectionBox->currentIndex();
    if (index == h->embedded)
        return;
    if (index == 0) {
        h->embedded = 0;
    } else {
        h->embedded = 1;
        // A width of practically zero would leave the embedded picture invisible, so it starts at
        // 0.1; a width set earlier, say 0.25, is kept.
        if (h->embeddedWidth < 0.001f)
            h->embeddedWidth = 0.1f;
    }
    repaint(t);
}

// Shows the selected hotspot in the panel. Types up to 6 are hotspots, with 6 using the projection
// box where the others use two colours; from 7 on they are lens flares, for which the text and
// effect fields are emptied and disabled.
void ToolboxDialog::hotspotsRefresh(const ToolboxTarget& t)
{
    orx::Hotspots* list = t.doc->hotspots();
    orx::myHotSpot* H = list ? list->selected : nullptr;
    const bool spot = H && H->type <= 6;
    // At kMaxHotspots entries the button is off, which keeps the user from starting another one.
    hotspots.newHSButton->setEnabled(list && list->size() < kMaxHotspots);
    hotspots.newLFButton->setEnabled(t.doc->getPanoMode() != orx::kPanoDocument);
    for (QWidget* w : {static_cast<QWidget*>(hotspots.delHSButton), static_cast<QWidget*>(hotspots.hsFormButton),
                       static_cast<QWidget*>(hotspots.hsFormLabel)})
        w->setEnabled(H != nullptr);
    for (QWidget* w : {static_cast<QWidget*>(hotspots.hsUrlEdit), static_cast<QWidget*>(hotspots.hsUrlLabel),
                       static_cast<QWidget*>(hotspots.hsNameEdit), static_cast<QWidget*>(hotspots.hsNameLabel),
                       static_cast<QWidget*>(hotspots.hsTargetEdit), static_cast<QWidget*>(hotspots.hsTargetLabel),
                       static_cast<QWidget*>(hotspots.hsEffectLabel), static_cast<QWidget*>(hotspots.hsEffectBox)})
        w->setEnabled(spot);
    const bool colours = spot && H->type != 6, picture = spot && H->type == 6;
    for (QWidget* w : {static_cast<QWidget*>(hotspots.hsColorButton), static_cast<QWidget*>(hotspots.hsColorLabel),
                       static_cast<QWidget*>(hotspots.hsBorderLabel), static_cast<QWidget*>(hotspots.hsBorderButton)}) {
        w->setVisible(colours);
        w->setEnabled(colours);
    }
    for (QWidget* w : {static_cast<QWidget*>(hotspots.hsProjectionLabel),
                       static_cast<QWidget*>(hotspots.hsProjectionBox)}) {
        w->setVisible(picture);
        w->setEnabled(picture);
    }
    hotspots.hsFormButton->setIcon(QIcon());
    // The range test protects the index into the two menus: type 9, for example, takes the icon of
    // lfActions[2], and types above 13 get no icon.
    if (H && H->type >= 0 && H->type <= 13)
        hotspots.hsFormButton->setIcon(H->type <= 6 ? hsActions[H->type]->icon() : lfActions[H->type - 7]->icon());
    if (!spot) {
        hotspots.hsUrlEdit->clear();
        hotspots.hsTargetEdit->clear();
        hotspots.hsNameEdit->clear();
        hotspots.hsEffectBox->setCurrentIndex(0);
        return;
    }
    // The three text fields have a fixed size, so strnlen bounds the reading even if one is filled
    // to the end without a terminator.
    hotspots.hsUrlEdit->setText(QString::fromUtf8(H->url, qsizetype(strnlen(H->url, sizeof(H->url)))));
    hotspots.hsNameEdit->setPlainText(QString::fromUtf8(H->name, qsizetype(strnlen(H->name, sizeof(H->name)))));
    hotspots.hsTargetEdit->setText(QString::fromUtf8(H->target, qsizetype(strnlen(H->target, sizeof(H->target)))));
    if (H->type != 6) {
        UpdateColorButton(hotspots.hsColorButton, QColor::fromRgb(QRgb(H->fillColor | 0xFF000000u)));
        UpdateColorButton(hotspots.hsBorderButton, QColor::fromRgb(QRgb(H->lineColor | 0xFF000000u)));
    } else {
        hotspots.hsProjectionBox->setCurrentIndex(H->embedded ? 1 : 0);
    }
    hotspots.hsEffectBox->setCurrentIndex(effectIndexOfTransition(int(H->transition)));
}

// ---- Inserted graphics

double ToolboxDialog::flatLayerLimit(bool multiRow, bool full360, int width, int height)
{
    // Limits the size, a fraction of the panorama, by document kind first and then by shape. A
    // portrait picture of 1000 x 2000 has aspect 2, so in a multi-row document it may reach 0.5 /
    // 2 = 0.25; a landscape one keeps the full 0.5. A width of 0 counts as square.
    const double f = multiRow ? 0.5 : (full360 ? 0.8 : 1.0);
    const double aspect = width > 0 ? double(height) / double(width) : 1.0;
    return f / std::max(1.0, aspect);
}

// Null if there is no layer list or the current index is -1 or past its end. The pointer leads
// into the list itself, so fetch it anew after anything that may change the list.
orx::_LayerImage* ToolboxDialog::currentLayer(const ToolboxTarget& t) const
{
    if (!t || !t.doc->layers())
        return nullptr;
    const int j = t.doc->currentIndex();
    auto* list = t.doc->layers()->getImageList();
    return j >= 0 && size_t(j) < list->size() ? &(*list)[size_t(j)] : nullptr;
}

// Marks the current layer's picture as selected and unmarks the others; slots without a picture
// are passed over. The caller must have checked that layers() exists.
void ToolboxDialog::selectCurrentLayer(const ToolboxTarget& t)
{
    auto* list = t.doc->layers()->getImageList();
    for (size_t k = 0; k < list->size(); ++k)
        if ((*list)[k].image)
            (*list)[k].image->selected = int(k) == t.doc->currentIndex();
}

void ToolboxDialog::addLayerButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t || !t.doc->layers())
        return;
    // Used as they are when there is no view to measure: the centre of the panorama and a fifth of
    // its width.
    double x = 0.5, y = 0.5, size = 0.2;
    // The new layer goes to the middle of the visible part of the 2D view.
    if (t.window && t.window->displayProps() && t.window->canvas() && t.doc->panoWidth() > 0
        && t.doc->panoHeight() > 0) {
        const orx::DisplayProps* p = t.window->displayProps();
        const int W = t.doc->panoWidth(), H = t.doc->panoHeight();
        const int cw = t.window->canvas()->viewport()->width(), ch = t.window->canvas()->viewport()->height();
        x = p->win2imgX(cw / 2);
        y = p->win2imgY(ch / 2);
        // If the window reaches past the panorama's right edge, its middle is not the picture's
        // middle. Half the edge's window position is taken instead: an edge at window x 500 puts
        // the layer at 250. The height is handled likewise.
        if (p->win2imgX(cw) > W)
            x = p->win2imgX(int(p->img2winX(W) * 0.5));
        if (p->win2imgY(ch) > H)
            y = p->win2imgY(int(p->img2winY(H) * 0.5));
        x /= W;
        y /= H;
        // Twice the distance from the left edge to the middle is the visible width, and a fifth of
        // it becomes the size. With 0.2 to 0.6 visible, x is 0.4 and the size (0.4 - 0.2) * 2 *
        // 0.2 = 0.08.
        size = (x - double(p->win2imgX(0)) / W) * 2 * 0.2;
    }
    const int index = t.doc->layers()->addImage(x, y, size);
    t.doc->setCurrentIndex(index);
    selectCurrentLayer(t);
    FormUpdate();
    // Has to follow the refresh: that sets the size edit's maximum and value, and passing the
    // value through editLayer stores the limited size in the new layer.
    graphicsSizeEditValueChanged(graphics.mrSizeEdit->value());
    afterImageChange(t);
}

void ToolboxDialog::delLayerButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t || !t.doc->layers())
        return;
    t.doc->layers()->delImage(t.doc->currentIndex());
    // -1 stands for no current layer; graphicsRefresh then disables the edits.
    t.doc->setCurrentIndex(-1);
    FormUpdate();
    afterImageChange(t);
}

void ToolboxDialog::graphicsTypeBoxIndexChanged(int)
{
    const ToolboxTarget t = target();
    auto* mr = t ? asMultiRow(t.doc) : nullptr;
    if (!mr || t.doc->currentIndex() < 0 || !t.doc->layers())
        return;
    // Entry 1 of the box means a 3D layer. If changeLayerType refuses, nothing is repainted or
    // refreshed.
    if (t.doc->layers()->changeLayerType(t.doc->currentIndex(), graphics.typeBox->currentIndex() == 1,
                                         mr->getSphericalDisplay())) {
        afterImageChange(t);
        FormUpdate();
    }
}

void ToolboxDialog::graphicsProjBoxIndexChanged(int index)
{
    const ToolboxTarget t = target();
    auto* mr = t ? asMultiRow(t.doc) : nullptr;
    if (!mr)
        return;
    const bool d = mr->getSphericalDisplay();
    // Entry 0 is the spherical display, entry 1 the other one. Acting only on a real difference
    // means that graphicsRefresh, which sets the box to the current state, causes no switch.
    if ((index == 0 && !d) || (index == 1 && d)) {
        if (t.doc->layers())
            t.doc->layers()->setSpherical2D(index == 0);
        mr->setSphericalDisplay(index == 0 ? 1 : 0);
        updateScrollBars(t);
        afterImageChange(t);
        FormUpdate();
    }
}

// Common end of the four edits; which is 0 for yaw or X, 1 for pitch or Y, 2 for roll, 3 for size.
// A 3D layer with a picture stores degrees in both the record and the picture's orientation, which
// graphicsRefresh reads back. A flat layer stores fractions, so 50 percent becomes 0.5.
void ToolboxDialog::editLayer(int which, double v)
{
    // A refresh sets the edits itself; without this test, showing a layer would write back values
    // changed by the edits' ranges.
    if (updating)
        return;
    const ToolboxTarget t = target();
    orx::_LayerImage* slot = currentLayer(t);
    if (!slot)
        return;
    // Works on a copy, because setValue below can run this method again for the same layer.
    orx::_LayerImage layer = *slot;
    orx::BaseImage* img = layer.image;
    const bool spatial = layer.is3D && img;
    switch (which) {
    case 0:
        if (spatial)
            layer.yaw = img->orientation.yaw = v;
        else
            layer.x = v / 100.0;
        break;
    case 1:
        if (spatial)
            layer.pitch = img->orientation.pitch = v;
        else
            layer.y = v / 100.0;
        break;
    case 2:
        // The flat angle is kept in radians, so 90 becomes about 1.5708, while the orientation's
        // roll stays in degrees.
        if (spatial)
            layer.roll = img->orientation.roll = v;
        else
            layer.angle = v * kPi / 180.0;
        break;
    case 3:
        if (spatial) {
            const double rad = kPi / 180.0;
            // The edit shows the horizontal angle, but the limits of 0.1 and 165 degrees apply to
            // the vertical one, hence the conversion there and back. The small tolerances keep a
            // value that was just clamped from failing again through rounding.
            const double vfov = orx::VirtualCamera::hfov2vfov(v * rad, img->width, img->height) / rad;
            if (vfov < 0.099999 || vfov > 165.00001) {
                const double clamped = vfov < 0.099999 ? 0.1 : 165.0;
                v = orx::VirtualCamera::vfov2hfov(clamped * rad, img->width, img->height) / rad;
                graphics.mrSizeEdit->setValue(v);
            }
            layer.hfov = img->orientation.hfov = v;
        } else {
            const double L = flatLayerLimit(t.doc->isMultiRow(), t.doc->config()->full360, img ? img->width : 1,
                                            img ? img->height : 1);
            // With a limit L of 0.5, an entry of 60 puts the edit back to 50 and stores 0.5.
            if (v / 100.0 > L + 0.00001) {
                graphics.mrSizeEdit->setValue(100.0 * L);
                layer.scale = L;
            } else {
                layer.scale = v / 100.0;
            }
        }
        break;
    default:
        break;
    }
    // The edit's own signal may have stored the clamped value meanwhile; the
    // record written last is the one with the limit applied.
    *currentLayer(t) = layer;
    afterImageChange(t);
}

void ToolboxDialog::graphicsYawEditValueChanged(double v) { editLayer(0, v); }
void ToolboxDialog::graphicsPitchEditValueChanged(double v) { editLayer(1, v); }
void ToolboxDialog::graphicsRollEditValueChanged(double v) { editLayer(2, v); }
void ToolboxDialog::graphicsSizeEditValueChanged(double v) { editLayer(3, v); }

// Shows the current layer and sets the edits up for its kind: percent for flat layers, degrees for
// 3D ones. The type and projection controls appear for multi-row documents only.
void ToolboxDialog::graphicsRefresh(const ToolboxTarget& t)
{
    auto* mr = asMultiRow(t.doc);
    graphics.graphicsPrBox->setVisible(mr != nullptr);
    graphics.projectionLabel->setVisible(mr != nullptr);
    if (mr) {
        graphics.graphicsProjBox->setCurrentIndex(mr->getSphericalDisplay() ? 0 : 1);
        graphics.typeBox->show();
    } else {
        graphics.typeBox->setCurrentIndex(0);
        graphics.typeBox->hide();
    }
    const int j = t.doc->currentIndex();
    graphics.delLayerButton->setEnabled(j >= 0);
    QWidget* controls[] = {graphics.mrYawEdit,   graphics.mrPitchEdit,  graphics.mrRollEdit,    graphics.mrSizeEdit,
                           graphics.mrYawLabel,  graphics.mrPitchLabel, graphics.mrRollLabel,   graphics.mrSizeLabel,
                           graphics.xUnitLabel,  graphics.yUnitLabel,   graphics.rollUnitLabel, graphics.sizeUnitLabel};
    if (j < 0) {
        graphics.grapicsNameLabel->hide();
        graphics.mrYawEdit->setValue(0);
        graphics.mrPitchEdit->setValue(0);
        graphics.mrRollEdit->setValue(0);
        for (QWidget* w : controls)
            w->setEnabled(false);
        graphics.typeBox->setCurrentIndex(0);
        graphics.typeBox->setEnabled(false);
        graphics.projectionLabel->setEnabled(false);
        return;
    }
    // The translated text is used as a format string, so every translation must keep its %d.
    // Counting starts at 1 for the user: index 0 reads "Grafik 1:".
    graphics.grapicsNameLabel->setText(QString::asprintf(qPrintable(tr("Grafik %d:")), j + 1));
    graphics.grapicsNameLabel->show();
    for (QWidget* w : controls)
        w->setEnabled(true);
    const orx::_LayerImage* layer = currentLayer(t);
    if (!layer)
        return;
    if (!layer->is3D || !layer->image) {
        // The unit label records which kind the edits were last set up for, so labels and ranges
        // change only when the kind does.
        if (graphics.xUnitLabel->text() != QLatin1String("%")) {
            for (QLabel* l : {graphics.xUnitLabel, graphics.yUnitLabel, graphics.sizeUnitLabel})
                l->setText(QStringLiteral("%"));
            graphics.mrYawLabel->setText(tr("X:"));
            graphics.mrPitchLabel->setText(tr("Y:"));
            graphics.mrYawEdit->setRange(0, 100);
            graphics.mrPitchEdit->setRange(0, 100);
            graphics.mrSizeEdit->setMinimum(0);
        }
        // The same limit as the size edit's slot; a layer without a picture counts as square.
        const orx::BaseImage* img = layer->image;
        const double L = flatLayerLimit(t.doc->isMultiRow(), t.doc->config()->full360, img ? img->width : 1,
                                        img ? img->height : 1);
        // Set on every refresh, since the limit depends on the picture and document, and before
        // the value, because setValue cuts to the current range.
        graphics.mrSizeEdit->setMaximum(100.0 * L);
        graphics.mrYawEdit->setValue(layer->x * 100.0);
        graphics.mrPitchEdit->setValue(layer->y * 100.0);
        graphics.mrRollEdit->setValue(layer->angle * 180.0 / kPi);
        graphics.mrSizeEdit->setValue(layer->scale * 100.0);
    } else {
        // The ranges must be switched before the values below are set: a yaw of 270 would
        // otherwise be held at the 100 left from the percent range.
        if (graphics.xUnitLabel->text() != QStringLiteral("°")) {
            for (QLabel* l : {graphics.xUnitLabel, graphics.yUnitLabel, graphics.sizeUnitLabel})
                l->setText(QStringLiteral("°"));
            graphics.mrYawLabel->setText(tr("Yaw:"));
            graphics.mrPitchLabel->setText(tr("Pitch:"));
            graphics.mrYawEdit->setRange(0, 360);
            graphics.mrPitchEdit->setRange(-90, 90);
            // Also replaces the maximum that a flat layer's size limit left behind.
            graphics.mrSizeEdit->setRange(0, 165);
        }
        graphics.mrYawEdit->setValue(layer->image->orientation.yaw);
        graphics.mrPitchEdit->setValue(layer->image->orientation.pitch);
        graphics.mrRollEdit->setValue(layer->image->orientation.roll);
        graphics.mrSizeEdit->setValue(layer->image->orientation.hfov);
    }
    // The branch for no layer disables these controls, so they are enabled again once one is
    // shown.
    if (mr) {
        graphics.typeBox->setEnabled(true);
        graphics.projectionLabel->setEnabled(true);
        graphics.typeBox->setCurrentIndex(layer->is3D ? 1 : 0);
    }
}
