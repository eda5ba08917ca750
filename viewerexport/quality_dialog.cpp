/*
 * Maps between a stored JPEG quality and three list entries, selecting the matching entry on each
 * show.
 */
#include "viewerexport/quality_dialog.h"

#include "viewerexport/detail/dialog_scale.h"
#include "viewerexport/export_record.h"

QualityDlg::QualityDlg(QWidget* parent) : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupUi(this);
    orx::viewer_detail::dpiScale(this, false);
}

int QualityDlg::qualityOf(int index) { return index == 0 ? 70 : index == 2 ? 90 : 80; }

// The mapping loses detail: a stored 75 shows entry 1, and accepting that gives 80.
int QualityDlg::indexOf(int quality) { return quality <= 70 ? 0 : quality >= 90 ? 2 : 1; }

void QualityDlg::showEvent(QShowEvent* event)
{
    if (orx::parcd)
        jpgQualityBox->setCurrentIndex(indexOf(orx::parcd->jpegQuality));
    QDialog::showEvent(event);
}
