/*
 * Loads the terms text from disk on each show, under a path built from the current record's
 * program folder, and hands the website address to the desktop.
 */
#include "viewerexport/info_dialog.h"

#include "viewerexport/detail/dialog_scale.h"
#include "viewerexport/export_record.h"

#include <QDesktopServices>
#include <QFile>
#include <QTextStream>
#include <QUrl>

const char* const InfoDlg::kWebsite = "https://orravix.org/viewer";

InfoDlg::InfoDlg(QWidget* parent) : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setupUi(this);
    orx::viewer_detail::dpiScale(this, false);
}

std::wstring InfoDlg::getAppletLicensePath()
{
    // With no record or no folder the path is relative and resolves against the working directory.
    const std::wstring program = orx::parcd && orx::parcd->programFolder ? orx::parcd->programFolder : L"";
    return program + L"OrravixViewer/" + QObject::tr("Lizenz.txt").toStdWString();
}

void InfoDlg::showEvent(QShowEvent*)
{
    QFile f(QString::fromStdWString(getAppletLicensePath()));
    // When the file cannot be opened, the text field keeps what it already held.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&f);
    license->setPlainText(in.readAll());
}

void InfoDlg::on_websiteButton_clicked() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebsite))); }
