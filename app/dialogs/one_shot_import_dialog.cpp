/*
 * Sets a document up for a ring picture when the dialog appears and processes it when the dialog
 * closes. showEvent locks the main window's controls and writes fixed panorama values into the
 * document's configuration; closeEvent unlocks the controls, ends edit mode, stitches and
 * refreshes the project window. The render step comes last.
 */
#include "app/dialogs/one_shot_import_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/window/mdi_child_win.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>

OneShotImportDialog::OneShotImportDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint);
    dpiScale(this, false);
}

QString OneShotImportDialog::instructionText()
{
    return QObject::tr("Markieren Sie Außen- und Innenradius der Aufnahme durch Verschieben der Markierungskreise. "
                       "Sie können die Kreise mit der Maus verschieben und an den Griffpunkten die Größe ändern.");
}

void OneShotImportDialog::on_ReadyButton_clicked() { close(); }

void OneShotImportDialog::showEvent(QShowEvent* event)
{
    // Without a document neither the controls nor the texts are touched.
    if (!document)
        return;
    if (disableAll)
        disableAll();
    orx::_panoconfig& pc = *document->config();
    pc.full360 = true;
    pc.spherical = false;
    pc.hfov = 360.0;
    pc.horizon = 0.5;
    pc.vfov = 0.0;
    document->setMinMaxTilt(0.0, 0.0);
    Desc->setText(instructionText());
    Desc2->setText(instructionText());
    if (window)
        window->RepaintPano();
    if (QWidget* main = parentWidget()) {
        const bool max = main->isMaximized();
        const int W = main->width(), H = main->height();
        // Centres the dialog at 32/45 of the main window's width and 14/45 of its height. A window
        // 900 wide at x = 100 gives 100 + 540 + 100 = 740 as the centre. A maximized window counts
        // as starting at 0, 0.
        move((max ? 0 : main->x()) + 3 * W / 5 + W / 9 - width() / 2,
             (max ? 0 : main->y()) + H / 5 + H / 9 - height() / 2);
    }
    QDialog::showEvent(event);
}

void OneShotImportDialog::closeEvent(QCloseEvent* event)
{
    if (enableAll)
        enableAll();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (document) {
        document->EditMode(0, 0);
        if (window)
            window->EditMode(0);
        // Eight bytes per pixel mean 16-bit channels; the mode has to be set before Stitch runs.
        if (document->imageCount() > 0 && document->image(0)->bytesPerPixel == 8)
            document->Enable16BitMode(true);
        document->Stitch(true, false, nullptr, nullptr, false);
    }
    if (window) {
        if (window->displayProps())
            window->displayProps()->UpdateScrollBars();
        window->UpdateTitle();
    }
    if (updateControls)
        updateControls();
    QApplication::restoreOverrideCursor();
    if (window)
        window->RepaintPano();
    event->accept();
    if (render)
        render();
}
