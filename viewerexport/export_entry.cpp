/*
 * Runs an export in two calls that share the state kept in this file. Mode 0 restores or resets
 * the settings, shows the dialog and, if it was accepted, keeps the page path and sets saveArmed.
 * Mode 1 uses up that flag, writes the package, then builds the summary and opens the page if the
 * answer is yes. The previous and backup values are refreshed after every dialog, so the next one
 * for the same panorama starts where the last one ended.
 */
#include "viewerexport/export_entry.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/detail/text_utils.h"
#include "viewerexport/export_dialog.h"
#include "viewerexport/export_record.h"
#include "viewerexport/package_writer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include <cwchar>

namespace orx {

namespace {

// Compared with the new record's image and not dereferenced, so the image may be gone by the next
// call.
void* previousPanorama = nullptr;
int32_t previousW = 0, previousH = 0;
int32_t previousScale = 100;
bool saveArmed = false;
std::wstring chosenHtmlPath;

SummaryQuestionFn questionHook = nullptr;
OpenUrlFn openHook = nullptr;

void copyOut(wchar_t* buffer, const std::wstring& text)
{
    if (!buffer)
        return;
    // Longer texts are cut to 1023 characters, which leaves room for the terminator in a buffer of
    // kVXPathChars.
    const size_t n = std::min(text.size(), size_t(kVXPathChars - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

bool samePanorama(const _VXQTVRRecord& r)
{
    return r.image == previousPanorama && r.width == previousW && r.height == previousH;
}

std::wstring sizeLine(int64_t bytes)
{
    // Whole kilobytes, rounded down: 2047 bytes show as 1 KB.
    QString line = QObject::tr("            (%d KB)\n");
    line.replace(QLatin1String("%d"), QString::number(bytes / 1024));
    return line.toStdWString();
}

bool askSummary(const std::wstring& text, QWidget* parent)
{
    if (questionHook)
        return questionHook(text, parent);
    // A message box needs a QApplication. Without one the answer counts as no and the page is not
    // opened.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    return QMessageBox::question(parent, QObject::tr("Hinweis"), QString::fromStdWString(text),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace

void setSummaryHooks(SummaryQuestionFn question, OpenUrlFn open)
{
    questionHook = question;
    openHook = open;
}

std::string pageUrl(const std::wstring& path)
{
    return QUrl::fromLocalFile(QString::fromStdWString(path)).toEncoded().toStdString();
}

void initSettings(_VXQTVRRecord* record)
{
    // Relies on the previous values still describing the last dialog, so save_applet must call
    // this before it updates them.
    if (samePanorama(*record)) {
        aconfig = backup_aconfig;
        fovconfig = backup_fovconfig;
        return;
    }
    initAppletConfig();
    fovconfig = startViewFor(*record);
}

long save_applet(_VXQTVRRecord* record)
{
    initSettings(record);
    // Disarms a write left over from an earlier dialog, so that cancelling this one leaves nothing
    // for mode 1 to write.
    saveArmed = false;
    applet_params.width = applet_params.scaledWidth = record->width;
    applet_params.height = applet_params.scaledHeight = record->height;
    applet_params.type = 0;
    // The scaled size starts at full size even with a remembered scale; the dialog recomputes it
    // when it selects a scale entry other than the current one.
    applet_params.scale = samePanorama(*record) ? previousScale : 100;
    {
        MainDlg dlg(record->parent, record->path, &applet_params);
        if (dlg.exec() == QDialog::Accepted) {
            chosenHtmlPath = dlg.chosenPath();
            saveArmed = true;
            copyOut(record->htmlPath, chosenHtmlPath);
        }
        // The proposed path is emptied whether or not the dialog was accepted.
        if (record->path)
            record->path[0] = 0;
    }
    previousScale = applet_params.scale;
    previousPanorama = record->image;
    previousW = record->width;
    previousH = record->height;
    // Also done after a cancel, so settings confirmed in a sub-dialog come back the next time this
    // panorama is exported.
    backup_aconfig = aconfig;
    backup_fovconfig = fovconfig;
    return 0;
}

std::wstring packageSummary(const std::wstring& folder, const std::wstring& htmlName, const std::wstring& xmlName,
                            bool html5)
{
    std::wstring list;
    int64_t total = 0;
    auto add = [&](const std::wstring& name, int64_t bytes) {
        list += name + L"\n" + sizeLine(bytes);
        total += bytes;
    };
    // The viewer scripts appear as one entry: the main script, plus the three browser variants
    // when HTML5 is on.
    int64_t viewer = fileSize(folder + L"orvixViewer.js");
    if (html5)
        for (const wchar_t* n : {L"orvixViewerWebkit.js", L"orvixViewerFirefox.js", L"orvixViewerIE.js"})
            viewer += fileSize(folder + n);
    add(L"orvixViewer", viewer);
    // Counted as at least 1024 bytes, so a tiny page shows as 1 KB instead of 0; the XML file is
    // treated alike.
    add(htmlName, std::max<int64_t>(1024, fileSize(folder + htmlName)));
    add(xmlName, std::max<int64_t>(1024, fileSize(folder + xmlName)));
    // Logo and sound are listed under their package names, but their sizes are taken from the
    // source files.
    if (!aconfig.logoFileName.empty())
        add(aconfig.logoFileName, fileSize(aconfig.logoImage));
    if (!aconfig.soundFileName.empty())
        add(aconfig.soundFileName, fileSize(aconfig.sound));
    std::wstring xml = xmlName;
    xml.push_back(0);
    std::wstring dir = folder;
    dir.push_back(0);
    wchar_t pattern[] = L"*.jpg";
    const std::wstring tiles = getTileFolderName(dir.data(), xml.data());
    add(QObject::tr("Bilddaten: ").toStdWString(), sizeOfFilesInDirectory(tiles.c_str(), pattern));
    // Caps the list before it goes into the message. The finished text is capped again below, so a
    // long list or folder can push the total and the closing question out.
    if (list.size() > 1023)
        list.resize(1023);
    QString text = QObject::tr("Die Dateien für das interaktive Panorama/Zoom-Bild wurden erfolgreich gespeichert!\nIm "
                               "Ordner %ls wurden folgende Dateien erstellt:\n%lsGesamtgröße der Dateien: %d KB\n\nJetzt "
                               "im Browser anzeigen?");
    // One placeholder after the other, so that a "%" in the folder stays text.
    const int a = text.indexOf(QLatin1String("%ls"));
    const int b = text.indexOf(QLatin1String("%ls"), a + 3);
    const int c = text.indexOf(QLatin1String("%d"), b + 3);
    // Filled in only if a translation keeps all three placeholders in this order; otherwise the
    // text stays as it is. The offsets 3 and 2 skip "%ls" and "%d".
    if (a >= 0 && b > a && c > b)
        text = text.left(a) + QString::fromStdWString(folder) + text.mid(a + 3, b - a - 3) +
               QString::fromStdWString(list) + text.mid(b + 3, c - b - 3) + QString::number(total / 1024) +
               text.mid(c + 2);
    std::wstring out = text.toStdWString();
    if (out.size() > 1023)
        out.resize(1023);
    return out;
}

int execute_save(_VXQTVRRecord* record)
{
    if (!saveArmed)
        return 0;
    // Cleared before any work, so a refused or failed write is not repeated by another mode 1
    // call; a new dialog has to arm it.
    saveArmed = false;
    if (MainDlg::reservedPageName(chosenHtmlPath)) {
        // The page would replace the XML file or a viewer file of the package.
        QString text = QObject::tr("Die Datei %ls kann nicht geschrieben werden!");
        text.replace(QLatin1String("%ls"), QString::fromStdWString(chosenHtmlPath));
        reportViewerMessage(text.toStdWString(), record->parent);
        return kPackageNotWritable;
    }
    const int written = writeViewerPackage(record, chosenHtmlPath);
    // Failure codes go back to the caller unchanged, without a summary.
    if (written != kPackageWritten)
        return written;
    // The caller's buffer, filled in mode 0, takes precedence; the kept path serves records
    // without one.
    const std::wstring page = record->htmlPath ? std::wstring(record->htmlPath) : chosenHtmlPath;
    std::wstring folder = viewer_detail::folderPart(page);
    wchar_t htmlName[kVXPathChars] = {}, xmlName[kVXPathChars] = {};
    std::wstring chosen = page;
    chosen.push_back(0);
    createFileNames(chosen.data(), htmlName, xmlName);
    if (askSummary(packageSummary(folder, htmlName, xmlName, record->html5 != 0), record->parent)) {
        // Built from the derived page name, the same one the summary lists.
        const std::string url = pageUrl(folder + htmlName);
        if (openHook)
            openHook(url);
        else
            QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url)));
    }
    return 0;
}

} // namespace orx

extern "C" long export_applet(int mode, orx::_VXQTVRRecord* record, unsigned long* result)
{
    // Set before either mode runs, because MainDlg reads its record through parcd. A null record
    // is stored too, but then neither mode runs and the result is 0.
    orx::parcd = record;
    unsigned long r = 0;
    if (record && mode == 1)
        r = static_cast<unsigned long>(orx::execute_save(record));
    else if (record && mode == 0)
        orx::save_applet(record);
    if (result)
        *result = r;
    return 0;
}
