/*
 * Moves the viewer settings between aconfig and the widgets of the dialog. init fills the widgets
 * and getValues reads them back, so a new setting needs a line in both, and in the preset code as
 * well if presets are to keep it. Colours and toolbar settings live in members, because the
 * buttons only open further dialogs and hold no value. The loading_ flag separates changes made by
 * the program from those of the user: while it is set, no preset is loaded or deselected.
 */
#include "viewerexport/applet_settings_dialog.h"

#include "viewerexport/detail/dialog_scale.h"
#include "viewerexport/export_record.h"
#include "viewerexport/toolbar_dialog.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

bool FileExists(QString path) { return !path.isEmpty() && QFileInfo::exists(path); }

namespace {

// Unpacks 0xRRGGBB: 0x3060C0 gives 48, 96 and 192. Bits above the lower 24 are ignored.
QColor toColour(int32_t v) { return QColor((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff); }

// Start folder for the file dialogs. It is empty without a record or path, and Qt then picks the
// folder itself.
QString folderOfPath()
{
    if (!orx::parcd || !orx::parcd->path)
        return {};
    return QFileInfo(QString::fromWCharArray(orx::parcd->path)).path();
}

} // namespace

// setupUi has to come first, since scaling and init work on the widgets it creates.
AppletSettingsDlg::AppletSettingsDlg(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupUi(this);
    orx::viewer_detail::dpiScale(this, false);
    init();
    loading_ = true;
    buildPresetList();
    // Adding the first preset made it current. Clearing the selection lets the dialog open with
    // the values of aconfig and no preset chosen.
    settingsBox->setCurrentIndex(-1);
    loading_ = false;
}

void AppletSettingsDlg::UpdateColorButton(QPushButton* button, QColor colour)
{
    QPixmap pm(21, 15);
    pm.fill(colour);
    QPainter p(&pm);
    p.setPen(QColor(48, 48, 48));
    // The frame runs along the outermost pixels, 0 to 20 across and 0 to 14 down, so that a light
    // colour still stands out from the button.
    p.drawLine(0, 0, 20, 0);
    p.drawLine(20, 0, 20, 14);
    p.drawLine(20, 14, 0, 14);
    p.drawLine(0, 14, 0, 0);
    // The painter must release the pixmap before the icon is made from it.
    p.end();
    button->setIcon(QIcon(pm));
}

void AppletSettingsDlg::init()
{
    const orx::_AppletConfigRecord& c = orx::aconfig;
    toolbar = c.toolbar;
    titleEdit->setText(QString::fromStdWString(c.title));
    // An unknown language code selects entry 0, German, and getValues then returns "de".
    langBox->setCurrentIndex(c.lang == "en" ? 1 : c.lang == "fr" ? 2 : c.lang == "tr" ? 3 : 0);
    hotspotsBox->setChecked(c.showHotspots);
    mouseModeBox->setCurrentIndex(c.mouseMode);
    touchModeBox->setCurrentIndex(c.touchMode);
    toolbarBox->setChecked(c.showToolbar);
    autoPlayBox->setChecked(c.autoPlay);
    restartEdit->setValue(c.restart);
    panEdit->setValue(c.panRate);
    tiltEdit->setValue(c.tiltRate);
    zoomEdit->setValue(c.zoomRate);
    showBorderBox->setChecked(c.showBorder);
    logoImage->setText(QString::fromStdWString(c.logoImage));
    logoUrlEdit->setText(QString::fromStdWString(c.logoURL));
    soundFile->setText(QString::fromStdWString(c.sound));
    borderColor = c.borderColor;
    textColor = c.textColor;
    shadowColor = c.shadowColor;
    UpdateColorButton(borderClrButton, toColour(borderColor));
    UpdateColorButton(txtClrButton, toColour(textColor));
    UpdateColorButton(shadowClrButton, toColour(shadowColor));
    // Without hotspots the box is disabled but keeps its check mark, so getValues passes the
    // setting on unchanged.
    hotspotsBox->setEnabled(orx::parcd && orx::parcd->hotspots);
}

// Leaves progressText, logoFileName and soundFileName as they are in the target, so pass a record
// that already holds them.
void AppletSettingsDlg::getValues(orx::_AppletConfigRecord* c)
{
    c->toolbar = toolbar;
    c->title = titleEdit->text().toStdWString();
    const int lang = langBox->currentIndex();
    c->lang = lang == 1 ? "en" : lang == 2 ? "fr" : lang == 3 ? "tr" : "de";
    c->showHotspots = hotspotsBox->isChecked();
    c->mouseMode = mouseModeBox->currentIndex();
    c->touchMode = touchModeBox->currentIndex();
    c->showToolbar = toolbarBox->isChecked();
    c->autoPlay = autoPlayBox->isChecked();
    c->restart = restartEdit->value();
    c->panRate = panEdit->value();
    c->tiltRate = tiltEdit->value();
    c->zoomRate = zoomEdit->value();
    c->showBorder = showBorderBox->isChecked();
    c->logoImage = logoImage->text().toStdWString();
    c->logoURL = logoUrlEdit->text().toStdWString();
    c->sound = soundFile->text().toStdWString();
    c->borderColor = borderColor;
    c->textColor = textColor;
    c->shadowColor = shadowColor;
}

// After a change by hand the values no longer match the chosen preset. Index -1 fires the index
// slot too, which ignores it, so the edited values stay.
void AppletSettingsDlg::deselectPreset()
{
    if (!loading_ && settingsBox->currentIndex() >= 0)
        settingsBox->setCurrentIndex(-1);
}

void AppletSettingsDlg::on_buttonBox_clicked(QAbstractButton* button)
{
    if (buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    // The defaults have to be in aconfig before init runs, because init reads from there.
    orx::initAppletConfig();
    init();
}

void AppletSettingsDlg::chooseColour(int32_t& member, QPushButton* button)
{
    const QColor c = QColorDialog::getColor(toColour(member), this, QObject::tr("Farbauswahl"),
                                            QColorDialog::DontUseNativeDialog);
    // A cancelled colour dialog returns an invalid colour; member and button then stay as they
    // were.
    if (!c.isValid())
        return;
    // Packs the colour the way toColour unpacks it: 48, 96 and 192 give 3145728 + 24576 + 192 =
    // 0x3060C0.
    member = c.red() * 65536 + c.green() * 256 + c.blue();
    UpdateColorButton(button, c);
}

void AppletSettingsDlg::on_shadowClrButton_clicked() { chooseColour(shadowColor, shadowClrButton); }
void AppletSettingsDlg::on_txtClrButton_clicked() { chooseColour(textColor, txtClrButton); }
void AppletSettingsDlg::on_borderClrButton_clicked() { chooseColour(borderColor, borderClrButton); }

void AppletSettingsDlg::on_soundFileButton_clicked()
{
    const QString f = QFileDialog::getOpenFileName(this, QObject::tr("Sounddatei einfügen"), folderOfPath(),
                                                   QObject::tr("Sounddateien (*.mp3);;Alle Dateien (*)"));
    if (!f.isEmpty())
        soundFile->setText(f);
}

void AppletSettingsDlg::on_logoImageButton_clicked()
{
    const QString f = QFileDialog::getOpenFileName(this, QObject::tr("Bilddatei einfügen"), folderOfPath(),
                                                   QObject::tr("Bilddateien (*.jpg *.gif *.png);;Alle Dateien (*)"));
    if (f.isEmpty())
        return;
    logoImage->setText(f);
    deselectPreset();
}

void AppletSettingsDlg::on_toolbarButton_clicked()
{
    auto* dlg = new ToolbarDlg(this, &toolbar);
    if (dlg->exec() == QDialog::Accepted) {
        dlg->getValues(&toolbar);
        deselectPreset();
    }
    // Deleted here because the parent would otherwise keep one more hidden dialog for each click.
    delete dlg;
}

void AppletSettingsDlg::on_titleEdit_textChanged(QString) { deselectPreset(); }
