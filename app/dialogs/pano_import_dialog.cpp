/*
 * Keeps a form and the panorama settings of a document in step. showEvent guesses starting values
 * from the image's proportions; after that each edit slot writes its value into the document and
 * calls afterEdit, which lets the document derive the rest and refills the form. FormUpdate blocks
 * the widgets' signals while it writes, so a refill does not count as a new edit. Closing leaves
 * edit mode, refreshes the project window and runs the render step last.
 */
#include "app/dialogs/pano_import_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/window/mdi_child_win.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/sourceimage/pano_image.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QSignalBlocker>

#include <array>
#include <memory>

PanoImportDialog::PanoImportDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    projectionBox->addItem(QObject::tr("Zylindrisch"));
    projectionBox->addItem(QObject::tr("Sphärisch"));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dpiScale(this, false);
}

// Guards every edit slot, since they use the document without a further null check.
bool PanoImportDialog::editable() const { return document && document->IsSrcPano(); }

// Every show with a document starts from fresh values; angles, tilt range and horizon from an
// earlier show are overwritten.
void PanoImportDialog::showEvent(QShowEvent* event)
{
    if (!document)
        return;
    if (disableAll)
        disableAll();
    orx::_panoconfig& pc = *document->config();
    orx::PanoImage* first = document->imageCount() > 0 ? document->image(0) : nullptr;
    const double r = first && first->height > 0 ? double(first->width) / first->height : 0.0;
    // A full sphere maps 360 by 180 degrees, so its image is twice as wide as high. 6000 x 3001
    // gives 1.9993 and passes, 4000 x 2002 gives 1.998 and does not. With no image or a height of
    // 0 the ratio is 0 and the 180-degree values apply.
    const bool full = r > 1.999 && r < 2.001;
    pc.full360 = full;
    pc.spherical = full;
    pc.hfov = full ? 360.0 : 180.0;
    pc.horizon = 0.5;
    pc.vfov = 0.0;
    document->setMinMaxTilt(0.0, 0.0);
    document->setSrcIsPano(true, pc.hfov, pc.horizon);
    document->CalcFOV();
    FormUpdate(nullptr);
    const QString text =
        QObject::tr("Die folgenden Eingaben sind für die korrekte Darstellung als Flash-Panorama nötig.") + "\n" +
        QObject::tr("Wenn das Panorama nur als Bild oder für den Druck weiterverarbeitet werden soll, sind diese "
                    "Daten nicht von Bedeutung.");
    textLabel->setText(text);
    textLabel2->setText(text);
    if (window)
        window->update();
    QDialog::showEvent(event);
}

void PanoImportDialog::FormUpdate(QObject* sender)
{
    if (!document)
        return;
    // The blockers last until the function returns. Without them each setValue below would run its
    // slot, which changes the document and calls back into this function. The array size has to
    // match the number of widgets in the list.
    std::array<std::unique_ptr<QSignalBlocker>, 8> blocked;
    int n = 0;
    for (QObject* o : std::initializer_list<QObject*>{typeButton1, typeButton2, hfovEdit, vfovEdit, projectionBox,
                                                      minTiltEdit, maxTiltEdit, horizonEdit})
        blocked[size_t(n++)] = std::make_unique<QSignalBlocker>(o);
    if (!document->IsSrcPano())
        return;
    const orx::_panoconfig& pc = *document->config();
    typeButton1->setChecked(pc.full360);
    typeButton2->setChecked(!pc.full360);
    hfovEdit->setEnabled(!pc.full360);
    projectionBox->setCurrentIndex(pc.spherical ? 1 : 0);
    // The field being edited is skipped, because rewriting it would disturb the user's typing.
    if (sender != hfovEdit)
        hfovEdit->setValue(pc.hfov);
    if (sender != vfovEdit)
        vfovEdit->setValue(pc.vfov);
    if (sender != minTiltEdit)
        minTiltEdit->setValue(document->minTilt());
    if (sender != maxTiltEdit)
        maxTiltEdit->setValue(document->maxTilt());
    // The field counts in the opposite direction to the stored horizon. Adding 0.5 before the cut
    // rounds to the nearest whole number: 0.37 gives 63.5 and shows 63, which
    // on_horizonEdit_valueChanged turns back into 0.37.
    if (sender != horizonEdit)
        horizonEdit->setValue(int(100.0 - 100.0 * pc.horizon + 0.5));
}

void PanoImportDialog::afterEdit(QObject* sender)
{
    // CalcFOV has to come first, as the form shows the values it derives.
    document->CalcFOV();
    FormUpdate(sender);
    if (window)
        window->update();
}

// The angles the user gives: one of the two fields of view (0 when the other
// or the tilt range sets the size); the horizontal one is the import's angle.
void PanoImportDialog::setAngles(double hfov, double vfov)
{
    orx::_panoconfig& pc = *document->config();
    pc.hfov = hfov;
    pc.vfov = vfov;
    document->setSrcPanoAngle(hfov);
}

void PanoImportDialog::on_typeButton1_clicked()
{
    if (!editable())
        return;
    document->config()->full360 = true;
    setAngles(360.0, 0.0);
    afterEdit(nullptr);
}

void PanoImportDialog::on_typeButton2_clicked()
{
    if (!editable())
        return;
    // Only the flag changes; the angles stay, and the refill makes the horizontal angle editable
    // again.
    document->config()->full360 = false;
    afterEdit(nullptr);
}

void PanoImportDialog::on_projectionBox_currentIndexChanged(int)
{
    // Adding the first entry in the constructor already changes the index; the document is still
    // null then, so editable() ends the call.
    if (!editable() || sender() != projectionBox)
        return;
    document->config()->spherical = projectionBox->currentIndex() == 1;
    afterEdit(nullptr);
}

void PanoImportDialog::on_hfovEdit_valueChanged(double)
{
    if (!editable())
        return;
    setAngles(hfovEdit->value(), 0.0);
    afterEdit(hfovEdit);
}

void PanoImportDialog::on_vfovEdit_valueChanged(double)
{
    if (!editable())
        return;
    setAngles(0.0, vfovEdit->value());
    afterEdit(vfovEdit);
}

void PanoImportDialog::on_minTiltEdit_valueChanged(double)
{
    if (!editable())
        return;
    // Both angles become 0 so that the tilt range alone sets the size.
    setAngles(0.0, 0.0);
    double lo = minTiltEdit->value(), hi = document->maxTilt();
    // The two ends stay at least one degree apart.
    if (maxTiltEdit->value() < lo + 1.0) {
        // Blocked so that moving the other end does not start its own slot while the new range is
        // still unset. With a new minimum of 10 and a maximum of 5, the maximum becomes 11.
        const QSignalBlocker block(maxTiltEdit);
        maxTiltEdit->setValue(lo + 1.0);
        hi = lo + 1.0;
    }
    document->setMinMaxTilt(lo, hi);
    afterEdit(minTiltEdit);
}

void PanoImportDialog::on_maxTiltEdit_valueChanged(double)
{
    if (!editable())
        return;
    setAngles(0.0, 0.0);
    double lo = document->minTilt(), hi = maxTiltEdit->value();
    // The mirror case: a new maximum of 5 with a minimum of 10 moves the minimum to 4.
    if (minTiltEdit->value() > hi - 1.0) {
        const QSignalBlocker block(minTiltEdit);
        minTiltEdit->setValue(hi - 1.0);
        lo = hi - 1.0;
    }
    document->setMinMaxTilt(lo, hi);
    afterEdit(maxTiltEdit);
}

void PanoImportDialog::on_horizonEdit_valueChanged(int)
{
    if (!editable())
        return;
    const double h = (100 - horizonEdit->value()) / 100.0;
    document->config()->horizon = h;
    document->setSrcPanoHorizon(h);
    // A moved horizon drops the given tilt range, so it is cleared before afterEdit recalculates.
    document->setMinMaxTilt(0.0, 0.0);
    afterEdit(horizonEdit);
}

void PanoImportDialog::on_closeButton_clicked() { close(); }

void PanoImportDialog::closeEvent(QCloseEvent* event)
{
    // The controls are enabled before updateControls runs, so that hook has the last word on their
    // state.
    if (enableAll)
        enableAll();
    if (document)
        document->EditMode(0, 0);
    if (window) {
        window->EditMode(0);
        if (window->displayProps())
            window->displayProps()->UpdateScrollBars();
        window->UpdateTitle();
    }
    if (updateControls)
        updateControls();
    if (window)
        window->RepaintPano();
    event->accept();
    if (render)
        render();
}
