/*
 * Shows the pan and tilt extents of the record orx::parcd beside the start view and hfov limits of
 * the shared orx::fovconfig. Preview works on copies of the fields, Reset refills them after
 * fovconfig has been recomputed, and accepted values leave through getValues.
 */
#include "viewerexport/fov_dialog.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/detail/dialog_scale.h"
#include "viewerexport/export_record.h"

#include <QPushButton>

FovDlg::FovDlg(QWidget* parent, int width, int height)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), width_(width), height_(height)
{
    setupUi(this);
    // The preview is the program's; a record without it offers none.
    previewButton->setEnabled(orx::parcd && orx::parcd->fovPreview);
    initControls();
    orx::viewer_detail::dpiScale(this, false);
}

void FovDlg::initControls()
{
    const orx::_VXQTVRRecord* r = orx::parcd;
    const orx::_FovSettings& f = orx::fovconfig;
    // The record holds both tilts with the sign turned, so a stored 45 is shown as -45. Without a
    // record the four extents show 0.
    panMin->setValue(r ? r->minPan : 0.0);
    panMax->setValue(r ? r->maxPan : 0.0);
    tiltMin->setValue(r ? -r->negMinTilt : 0.0);
    tiltMax->setValue(r ? -r->negMaxTilt : 0.0);
    hfovMin->setValue(f.minHfov);
    hfovMax->setValue(f.maxHfov);
    pan->setValue(f.pan);
    tilt->setValue(f.tilt);
    hfov->setValue(f.hfov);
}

void FovDlg::getValues(orx::_FovSettings* s)
{
    // The pan and tilt extents are not written back; s must not be null.
    s->minHfov = hfovMin->value();
    s->maxHfov = hfovMax->value();
    s->pan = pan->value();
    s->tilt = tilt->value();
    s->hfov = hfov->value();
}

void FovDlg::on_previewButton_clicked()
{
    orx::_VXQTVRRecord* r = orx::parcd;
    if (!r || !r->fovPreview)
        return;
    // The callback gets the addresses of these copies, so a return of 0 leaves the fields as they
    // were.
    double p = pan->value(), t = tilt->value(), h = hfov->value();
    if (r->fovPreview(r, &p, &t, &h, width_, height_, hfovMin->value(), hfovMax->value(), r->colorManagement)) {
        pan->setValue(p);
        tilt->setValue(t);
        hfov->setValue(h);
    }
}

void FovDlg::on_buttonBox_clicked(QAbstractButton* button)
{
    if (buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    // This must come first, since initControls reads fovconfig.
    orx::initFovConfig();
    initControls();
}
