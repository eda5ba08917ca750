/*
 * Collects the choices for one export in widgets filled from parcd and the given params. Type and
 * scale changes go into params at once through the slots, while the window size, page fit and
 * HTML5 flag stay in the widgets until Ok. Ok first rejects reserved names, then asks before
 * replacing a file, then stores the values and accepts. The settings, view and quality dialogs
 * store their results as soon as they are accepted, so a later cancel of this dialog does not undo
 * them.
 */
#include "viewerexport/export_dialog.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/applet_settings_dialog.h"
#include "viewerexport/detail/dialog_scale.h"
#include "viewerexport/detail/package_names.h"
#include "viewerexport/export_record.h"
#include "viewerexport/fov_dialog.h"
#include "viewerexport/info_dialog.h"
#include "viewerexport/package_writer.h"
#include "viewerexport/quality_dialog.h"

#include <QLocale>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

MainDlg::MainDlg(QWidget* parent, wchar_t* path, orx::appletparams* p)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), params(p)
{
    setupUi(this);
    orx::_VXQTVRRecord* r = orx::parcd;
    std::wstring name = path ? path : L"";
    // noextension takes a writable, terminated buffer. Both branches below rebuild name from
    // c_str(), which cuts it at the first null and so drops the one appended here.
    name.push_back(0);
    wchar_t ext[] = L".html";
    if (orx::noextension(name.data(), ext))
        name = std::wstring(name.c_str()) + L".html";
    else
        name = name.c_str();
    filenameEdit->setText(QString::fromStdWString(name));
    const bool flat = r && r->flat != 0;
    if (!r || r->imageKind != 0)
        fovButton->hide();
    fovButton->setEnabled(!flat && params->type == 0);
    html5Box->setEnabled(!flat && params->type == 0);
    widthEdit->setValue(r ? r->windowWidth : 1024);
    heightEdit->setValue(r ? r->windowHeight : 540);
    pageSizeBox->setChecked(r && r->fitPage);
    enableWindowSize();
    // A flat image gets no 3D entry, so index 0 then means the 2D type;
    // on_typeBox_currentIndexChanged has to allow for this shift.
    if (!flat)
        typeBox->addItem(QObject::tr("Interaktives 3D-Panorama"));
    typeBox->addItem(QObject::tr("Flaches 2D-Zoom-Bild"));
    typeBox->setCurrentIndex(0);
    html5Box->setChecked(r && r->html5);
    // The list runs down from 100 in steps of 5, so a remembered scale of 75 selects index 5; the
    // clamp keeps scales outside the list on a valid entry. Selecting the index that is already
    // current emits no signal, hence the explicit label update that follows.
    scaleBox->setCurrentIndex(std::clamp((100 - params->scale) / 5, 0, scaleBox->count() - 1));
    updateSizeLabels();
    filenameEdit->installEventFilter(this);
    orx::viewer_detail::dpiScale(this, false);
}

// Compares the bare names that createFileNames derives, not the whole path. The dialog calls this
// on Ok and execute_save calls it again before writing.
bool MainDlg::reservedPageName(const std::wstring& htmlPath)
{
    wchar_t html[orx::kVXPathChars] = {}, xml[orx::kVXPathChars] = {};
    std::wstring p = htmlPath;
    p.push_back(0);
    orx::createFileNames(p.data(), html, xml);
    // Lowers non-ASCII letters too, unlike PackageNames::fold, which changes A to Z alone.
    auto fold = [](std::wstring s) {
        for (auto& c : s)
            c = wchar_t(QChar::toLower(char32_t(c)));
        return s;
    };
    const std::wstring page = fold(html);
    if (page == fold(xml))
        return true;
    for (const wchar_t* n : {L"orvixViewer.swf", L"orvixViewer.js", L"orvixViewerWebkit.js", L"orvixViewerFirefox.js",
                             L"orvixViewerIE.js"})
        if (page == fold(n))
            return true;
    return false;
}

void MainDlg::updateSizeLabels()
{
    // The translated text carries printf placeholders, which arg() does not know, so they are
    // turned into numbered ones first.
    pixelSizeLabel->setText(QObject::tr("%dx%d Pixel")
                                .replace(QLatin1String("%dx%d"), QStringLiteral("%1x%2"))
                                .arg(params->scaledWidth)
                                .arg(params->scaledHeight));
    // 6000 x 3000 pixels show as 18.00, with the decimal sign of the default locale. The product
    // is formed in double, so a large image cannot overflow an integer.
    megapixelLabel->setText(QObject::tr("%.2f Megapixel")
                                .replace(QLatin1String("%.2f"), QStringLiteral("%1"))
                                .arg(QLocale().toString(double(params->scaledWidth) * params->scaledHeight / 1000000.0, 'f', 2)));
}

void MainDlg::enableWindowSize()
{
    // Disabled fields keep their numbers, and Ok still stores them in the record.
    const bool on = !pageSizeBox->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(widthEdit), static_cast<QWidget*>(heightEdit),
                       static_cast<QWidget*>(label_4), static_cast<QWidget*>(label_5), static_cast<QWidget*>(label_6)})
        w->setEnabled(on);
}

bool MainDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A left click into the name field opens the file dialog. The press is then passed on to
    // QDialog instead of being swallowed.
    if (watched == filenameEdit && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        on_saveFileButton_clicked();
    return QDialog::eventFilter(watched, event);
}

void MainDlg::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

void MainDlg::on_saveFileButton_clicked()
{
    const QString f = QFileDialog::getSaveFileName(this, QObject::tr("Interaktives Panorama/Zoom-Bild speichern..."),
                                                   filenameEdit->text(),
                                                   QObject::tr("Webseite mit interaktivem Panorama/Zoom-Bild (*.html)"));
    // Cancelling the file dialog leaves both the old name and picked_ as they were.
    if (f.isEmpty())
        return;
    filenameEdit->setText(f);
    // The system's save dialog has already asked about replacing an existing file, so Ok skips its
    // own question from now on.
    picked_ = true;
}

void MainDlg::on_typeBox_currentIndexChanged(int index)
{
    const bool flat = orx::parcd && orx::parcd->flat != 0;
    // With both entries present, index 1 is the 2D type and gives 1. For a flat image the single
    // entry at index 0 leaves type at 0.
    params->type = !flat && index == 1 ? 1 : 0;
    fovButton->setEnabled(params->type == 0 && !flat);
    html5Box->setEnabled(true);
}

void MainDlg::on_scaleBox_currentIndexChanged(int index)
{
    // Inverse of the index computed in the constructor: index 3 gives 85. The scaled size must be
    // recomputed before the labels read it.
    params->scale = 100 - 5 * index;
    orx::updateScaledSize(*params);
    updateSizeLabels();
}

void MainDlg::on_pageSizeBox_stateChanged(int) { enableWindowSize(); }
// The two size fields need no live handling: they are read on Ok and when the field-of-view dialog
// opens.
void MainDlg::on_widthEdit_valueChanged(int) {}
void MainDlg::on_heightEdit_valueChanged(int) {}

void MainDlg::on_settingsButton_clicked()
{
    // The dialog has this window as parent and would stay alive until it closes, so each call
    // deletes its own instance.
    auto* dlg = new AppletSettingsDlg(this);
    if (dlg->exec() == QDialog::Accepted)
        dlg->getValues(&orx::aconfig);
    delete dlg;
}

void MainDlg::on_fovButton_clicked()
{
    if (!orx::parcd || orx::parcd->flat)
        return;
    // Takes the size now in the fields, since the record still holds the old one until Ok.
    auto* dlg = new FovDlg(this, widthEdit->value(), heightEdit->value());
    if (dlg->exec() == QDialog::Accepted)
        dlg->getValues(&orx::fovconfig);
    delete dlg;
}

void MainDlg::on_qualityButton_clicked()
{
    auto* dlg = new QualityDlg(this);
    if (dlg->exec() == QDialog::Accepted && orx::parcd)
        orx::parcd->jpegQuality = QualityDlg::qualityOf(dlg->jpgQualityBox->currentIndex());
    delete dlg;
}

void MainDlg::on_licenseInfoButton_clicked()
{
    auto* dlg = new InfoDlg(this);
    dlg->exec();
    delete dlg;
}

void MainDlg::on_iosInfoButton_clicked()
{
    QMessageBox::information(
        this, QObject::tr("Information"),
        QObject::tr("Die HTML5-Ausgabe speziell für Mobilgeräte ohne Flash kann, teils technisch bedingt, nur einen "
                    "Teil des Funktionsumfangs der Flash-Ausgabe anbieten.\nEs wird JavaScript/CSS3/WebGl des Browsers "
                    "genutzt. Für virtuelle Touren sind nur Bitmap-Hotspots möglich und es fehlen in der HTML5-Variante "
                    "die Toolbar, Tooltips, Textboxen und Lens Flares."),
        QMessageBox::Ok);
}

void MainDlg::on_buttonBox_clicked(QAbstractButton* button)
{
    // Other buttons leave here with nothing stored.
    if (buttonBox->standardButton(button) != QDialogButtonBox::Ok)
        return;
    const QString file = filenameEdit->text();
    if (reservedPageName(file.toStdWString())) {
        QMessageBox::warning(this, QObject::tr("Hinweis"),
                             QObject::tr("Der Dateiname %1 ist für eine Datei des Viewers reserviert.\nBitte wählen "
                                         "Sie einen anderen Namen.")
                                 .arg(file),
                             QMessageBox::Ok);
        return;
    }
    // Reached only with a name that is not reserved, so the user is not asked to replace a file
    // that would be refused anyway.
    if (!picked_ && FileExists(file)) {
        QString text = QObject::tr("%ls besteht bereits.\nMöchten Sie sie ersetzen?");
        text.replace(QLatin1String("%ls"), file);
        if (QMessageBox::warning(this, QObject::tr("Hinweis"), text.left(1023), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) != QMessageBox::Yes)
            return;
    }
    // parcd may be null; the dialog then still accepts and hands back the path and params.
    if (orx::_VXQTVRRecord* r = orx::parcd) {
        r->windowWidth = widthEdit->value();
        r->windowHeight = heightEdit->value();
        r->fitPage = pageSizeBox->isChecked() ? 1 : 0;
        r->html5 = html5Box->isChecked() ? 1 : 0;
    }
    params->scale = 100 - 5 * scaleBox->currentIndex();
    // Must be set before accept(), because the caller reads chosenPath() once exec() returns.
    chosen_ = file.toStdWString();
    accept();
}
