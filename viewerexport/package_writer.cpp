/*
 * Builds a viewer package on disk around the shared record parcd and the shared settings aconfig
 * and fovconfig. writeViewerPackage is the outer path: it sets parcd, checks sources and target,
 * fills an empty start view and calls createAppletFiles. That copies the viewer files, then logo
 * and sound, then has the XML and tiles written and the page last. The order matters, because the
 * XML names the copied logo and sound and the page embeds the finished XML. Problems with single
 * copies are collected on the way and reported in one message at the end.
 */
#include "viewerexport/package_writer.h"

#include "shared/xml_text.h"
#include "viewerexport/applet_config.h"
#include "viewerexport/detail/package_copies.h"
#include "viewerexport/detail/package_names.h"
#include "viewerexport/detail/text_utils.h"
#include "viewerexport/export_record.h"
#include "viewerexport/xml_writer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <system_error>

namespace orx {

namespace vd = viewer_detail;

namespace {

// Null means that reportViewerMessage picks the message box or stderr itself.
ViewerMessageSink messageSink = nullptr;

const wchar_t* const kViewerFolder = L"OrravixViewer/";
const wchar_t* const kFlashName = L"orvixViewer.swf";
const wchar_t* const kScriptName = L"orvixViewer.js";
const wchar_t* const kHtml5Names[] = {L"orvixViewerWebkit.js", L"orvixViewerFirefox.js", L"orvixViewerIE.js"};

// Every viewer source path goes through here, so parcd must be set before one is asked for.
// Without a program folder the path is relative.
std::wstring viewerFile(const wchar_t* name)
{
    std::wstring base = parcd && parcd->programFolder ? parcd->programFolder : L"";
    return base + kViewerFolder + name;
}

// The buffer must hold kVXPathChars characters. Longer text is cut to leave room for the
// terminator, and a null buffer is skipped.
void copyToBuffer(wchar_t* buffer, const std::wstring& text)
{
    if (!buffer)
        return;
    const size_t n = std::min(text.size(), static_cast<size_t>(kVXPathChars - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// A double-quoted string literal of an inline script: the name must neither
// end the literal nor the script element.
std::string scriptString(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' || c == '"')
            out += '\\';
        // A backslash between the less-than sign and the slash leaves the string's value unchanged
        // in JavaScript, but the HTML parser no longer sees an end tag.
        if (c == '/' && i > 0 && s[i - 1] == '<')
            out += '\\';
        out += c;
    }
    return out;
}

// The description's text from beside the page (written before it), so a page
// opened from disk, where the browser refuses to fetch it, still has it.
std::string descriptionText(const wchar_t* htmlPath, const wchar_t* xmlName)
{
    // Only the file name part of xmlName is used, so the description is looked for in the page's
    // own folder.
    const std::filesystem::path page(vd::toUtf8(htmlPath));
    const std::filesystem::path xml = page.parent_path() / std::filesystem::path(vd::toUtf8(vd::fileNamePart(xmlName)));
    std::FILE* f = std::fopen(xml.string().c_str(), "rb");
    // An empty result makes createHtml leave out the inline block; it is not treated as an error.
    if (!f)
        return {};
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

} // namespace

std::string embeddedDescription(const std::string& xmlText)
{
    std::string out = "\t  <script type=\"application/xml\" id=\"orvixViewerXml\">";
    for (size_t i = 0; i < xmlText.size(); ++i) {
        out += xmlText[i];
        // "</" would end the script element; the viewer turns "<\/" back.
        if (xmlText[i] == '<' && i + 1 < xmlText.size() && xmlText[i + 1] == '/')
            out += '\\';
    }
    out += "</script>\n";
    return out;
}

// Three outlets are tried in order: the sink, a message box, stderr. The box needs a QApplication;
// under a plain QCoreApplication, or with no application object, the cast gives null and the text
// goes to stderr.
void reportViewerMessage(const std::wstring& text, QWidget* parent)
{
    if (messageSink) {
        messageSink(text, parent);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(parent, QObject::tr("Fehler"), QString::fromStdWString(text), QMessageBox::Ok);
        return;
    }
    std::fprintf(stderr, "%s\n", vd::toUtf8(text).c_str());
}

std::wstring getFlashPath() { return viewerFile(kFlashName); }
std::wstring getOrvixViewerJSPath() { return viewerFile(kScriptName); }
std::wstring getOrvixViewerWebkitPath() { return viewerFile(kHtml5Names[0]); }
std::wstring getOrvixViewerFirefoxPath() { return viewerFile(kHtml5Names[1]); }
std::wstring getOrvixViewerIEPath() { return viewerFile(kHtml5Names[2]); }

void setViewerMessageSink(ViewerMessageSink sink) { messageSink = sink; }

bool viewerFilesPresent(bool html5)
{
    auto present = [](const std::wstring& p) { return std::filesystem::is_regular_file(std::filesystem::path(vd::toUtf8(p))); };
    if (!present(getOrvixViewerJSPath()))
        return false;
    // The browser scripts are looked for only when html5 is set.
    return !html5 || (present(getOrvixViewerWebkitPath()) && present(getOrvixViewerFirefoxPath()) &&
                      present(getOrvixViewerIEPath()));
}

// Creates or overwrites the page in one write. The XML must already be finished beside it,
// otherwise the page carries no inline description. The sizing mode comes from the record: with
// fitPage the viewer fills 100% in both directions, without it the window size is written in
// pixels.
int createHtml(wchar_t* htmlPath, wchar_t* xmlName, int windowWidth, int windowHeight, bool, _VXQTVRRecord* record,
               bool html5)
{
    if (!htmlPath || !xmlName || !record)
        return 0;
    std::FILE* f = vd::openFile(htmlPath, "wb");
    if (!f)
        return 0;
    // The title lands in element text and needs XML escaping, whereas the XML name lands in a
    // script literal and needs scriptString.
    const std::string title = orx::xmlEscaped(vd::toUtf8(aconfig.title));
    const std::string xml = scriptString(vd::toUtf8(vd::fileNamePart(xmlName)));
    const char* word = html5 ? "true" : "false";
    std::string page = "<!DOCTYPE HTML>\n"
                       "  <html><head>\n"
                       "  <meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">\n";
    page += "  <title>" + title + "</title>\n";
    page += "</head>\n<body>\n";
    if (record->fitPage)
        page += "\t<div align=\"center\" style=\"height: 100%; overflow:hidden;\">\n";
    else
        page += vd::cformat("\t<div align=\"center\" style=\"height: %dpx;\">\n", windowHeight);
    const std::string description = descriptionText(htmlPath, xmlName);
    if (!description.empty())
        page += embeddedDescription(description);
    page += "\t  <noscript><div style=\"color: red; width: 30%; border: 1px solid red; padding: 4px; font-family: "
            "sans-serif;\">ERROR: Your web browser must have JavaScript enabled to show this "
            "panorama.</div></noscript>\n"
            "\t  <div id=\"orvixViewerID\"></div>\n"
            "\t  <script type=\"text/javascript\" src=\"orvixViewer.js\"></script>\n";
    if (record->fitPage)
        page += "\t  <script type=\"text/javascript\">orvixViewer.embed(\"orvixViewerID\",\"100%\",\"100%\",\"" + xml +
                "\",\"" + word + "\",\"false\");</script>\n";
    else
        page += vd::cformat("\t  <script type=\"text/javascript\">orvixViewer.embed(\"orvixViewerID\",\"%dpx\","
                            "\"%dpx\",\"%s\",\"%s\",\"false\");</script>\n",
                            windowWidth, windowHeight, xml.c_str(), word);
    page += "\t</div>\n</body></html>\n";
    const bool ok = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    // The close comes first in the condition so that the file is also closed after a short write;
    // either failure gives 0.
    return vd::closeChecked(f) && ok ? 1 : 0;
}

// The folder must end with a slash, as file names are appended to it directly. Once Show has been
// called, no path returns early, so Close is reached after a failure too.
int createAppletFiles(wchar_t* folder, wchar_t* htmlName, wchar_t* xmlName, bool html5)
{
    _VXQTVRRecord* r = parcd;
    if (!r || !folder || !htmlName || !xmlName)
        return kPackageFailed;
    const std::wstring dir = folder;
    if (r->Show)
        r->Show(0);

    // The names the package itself uses are reserved before a logo, sound or hotspot picture is
    // added, so that such a copy does not claim one of them. The tiles folder counts as a name as
    // well.
    vd::PackageNames names;
    names.reserve(kFlashName);
    names.reserve(kScriptName);
    for (auto n : kHtml5Names)
        names.reserve(n);
    names.reserve(htmlName);
    names.reserve(xmlName);
    names.reserve(vd::fileNamePart(getTileFolderName(folder, xmlName)));

    // The package is only usable with every viewer file in it.
    bool viewerOk = vd::copyFile(getOrvixViewerJSPath(), dir + kScriptName);
    if (html5) {
        // The copy stands left of the && so that it is tried even after an earlier one failed;
        // viewerOk still ends up false if one of them fails.
        viewerOk = vd::copyFile(getOrvixViewerWebkitPath(), dir + kHtml5Names[0]) && viewerOk;
        viewerOk = vd::copyFile(getOrvixViewerFirefoxPath(), dir + kHtml5Names[1]) && viewerOk;
        viewerOk = vd::copyFile(getOrvixViewerIEPath(), dir + kHtml5Names[2]) && viewerOk;
    }

    // A logo or sound that is left out (refused or not copied) is not named
    // in the XML either; every one left out is named to the user below.
    vd::PackageCopies copies(dir, &names);
    // The names given in the package are stored in aconfig, where createXMLandImageData reads
    // them. An empty name, from no choice or a copy left out, suppresses the element. The fields
    // are set anew on each run, so no name from an earlier export survives.
    aconfig.logoFileName = aconfig.logoImage.empty() ? std::wstring()
                                                     : copies.add(aconfig.logoImage, vd::CopyKind::Picture);
    aconfig.soundFileName = aconfig.sound.empty() ? std::wstring() : copies.add(aconfig.sound, vd::CopyKind::Sound);

    int result = kPackageFailed;
    if (viewerOk) {
        // The writers take non-const pointers, so the joined paths need strings of their own. The
        // page is written only when the XML step returned nonzero.
        std::wstring xmlPath = dir + xmlName;
        std::wstring htmlPath = dir + htmlName;
        if (createXMLandImageData(xmlPath.data(), r->windowWidth, r->windowHeight, r->fitPage != 0, r, folder,
                                  html5, &copies) &&
            createHtml(htmlPath.data(), xmlName, r->windowWidth, r->windowHeight, r->fitPage != 0, r, html5))
            result = kPackageWritten;
    }
    // A file the package should hold and could not take (a full disk, no
    // room in the folder) makes the package incomplete; one that was refused
    // (no picture, no regular file, missing) is only left out.
    if (copies.anyFailed())
        result = kPackageFailed;
    if (r->Close)
        r->Close();
    // A message can appear although the result is kPackageWritten, namely when copies were refused
    // but none failed.
    if (!copies.problems().empty())
        reportViewerMessage(copies.problemText(), r->parent);
    return result;
}

// Searches backwards, so only the last extension goes: pano.tar.html becomes pano.tar. A slash met
// first ends the search, which keeps the dot in a.b/pano.
void skipextension(wchar_t* name)
{
    if (!name)
        return;
    for (size_t i = std::wcslen(name); i > 0; --i) {
        if (name[i - 1] == L'/')
            return;
        if (name[i - 1] == L'.') {
            name[i - 1] = 0;
            return;
        }
    }
}

// Both pointers must be valid. A name shorter than the extension cannot end with it and gives
// true.
bool noextension(wchar_t* name, wchar_t* extension)
{
    const size_t n = std::wcslen(name), e = std::wcslen(extension);
    if (n < e)
        return true;
    return std::wcscmp(name + n - e, extension) != 0;
}

// Zero means equal apart from case. The sign comes from the raw bytes, not the folded ones: for a
// against B the result is 97 - 66 = 31. The unsigned casts keep bytes above 127 within the range
// std::toupper accepts.
int stricmp(char* a, char* b)
{
    size_t i = 0;
    for (;; ++i) {
        const unsigned char ca = static_cast<unsigned char>(a[i]);
        const unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca == 0 || cb == 0 || std::toupper(ca) != std::toupper(cb))
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// For out/pano.html the names are pano.html and pano.xml. A null path gives an empty HTML name and
// .xml.
void createFileNames(wchar_t* chosenPath, wchar_t* htmlName, wchar_t* xmlName)
{
    const std::wstring html = vd::fileNamePart(chosenPath ? chosenPath : L"");
    copyToBuffer(htmlName, html);
    std::wstring stem = html;
    // skipextension cuts in place by writing a zero, so it works on this copy; c_str() below then
    // reads only up to that cut.
    stem.push_back(0);
    skipextension(stem.data());
    // ".xml" must fit as well: the stem is cut first.
    std::wstring base(stem.c_str());
    // Five characters are held back: four for .xml and one for the terminator. Without this,
    // copyToBuffer would cut into the extension of a very long name.
    if (base.size() > static_cast<size_t>(kVXPathChars - 5))
        base.resize(kVXPathChars - 5);
    copyToBuffer(xmlName, base + L".xml");
}

// Text after the folder's last slash is dropped, so the folder has to end with one: /out/ with
// pano.xml gives /out/pano_tiles. createAppletFiles reserves the last part of this path.
std::wstring getTileFolderName(wchar_t* folder, wchar_t* xmlName)
{
    std::wstring dir = folder ? folder : L"";
    const auto slash = dir.find_last_of(L'/');
    dir = slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash);
    return dir + L"/" + vd::withoutShortExtension(vd::fileNamePart(xmlName ? xmlName : L"")) + L"_tiles";
}

bool isWritable(std::wstring path, QWidget* parent)
{
    std::error_code ec;
    const std::filesystem::path fsPath(vd::toUtf8(path));
    // The link itself is examined, not its target. A dangling link therefore counts as existing
    // and is not removed after the probe.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(fsPath, ec));
    // Append mode creates a missing file but leaves the content of an existing one untouched.
    std::FILE* f = vd::openFile(path, "ab+");
    if (f) {
        std::fclose(f);
        // The probe leaves no empty page behind; the page is written last.
        if (!existed)
            std::filesystem::remove(fsPath, ec);
        return true;
    }
    const QString text = QCoreApplication::translate("QObject", "Die Datei %ls kann nicht geschrieben werden!");
    // The catalogue text carries a C wide placeholder; fill it directly.
    QString filled = text;
    filled.replace(QLatin1String("%ls"), QString::fromStdWString(path));
    std::wstring message = filled.toStdWString();
    if (message.size() > 1023)
        message.resize(1023);
    reportViewerMessage(message, parent);
    return false;
}

int64_t fileSize(std::wstring path)
{
    // The error_code overload reports through ec instead of throwing, so a missing or unreadable
    // file counts as 0.
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(vd::toUtf8(path)), ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

int64_t sizeOfFilesInDirectory(const wchar_t* folder, wchar_t* pattern)
{
    if (!folder || !pattern)
        return 0;
    const QString dirPath = QString::fromWCharArray(folder);
    QDir dir(dirPath);
    // The filter leaves out subfolders and symbolic links but includes hidden files; the listing
    // does not descend.
    const QStringList files =
        dir.entryList(QStringList{QString::fromWCharArray(pattern)}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    int64_t total = 0;
    for (const QString& name : files)
        total += fileSize((dirPath + QLatin1Char('/') + name).toStdWString());
    return total;
}

// The checks run from cheapest to most far-reaching, and each returns its own code. parcd keeps
// pointing at the record after the return, so the record must outlive later use of parcd.
int writeViewerPackage(_VXQTVRRecord* record, const std::wstring& chosenHtmlPath)
{
    if (!record)
        return kPackageFailed;
    // viewerFilesPresent builds its paths from parcd, so this has to happen first.
    parcd = record;
    if (!viewerFilesPresent(record->html5 != 0))
        return kPackageViewerMissing;
    // Every later step appends names directly, so a missing slash is added here.
    std::wstring folder = vd::folderPart(chosenHtmlPath);
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    std::wstring chosen = chosenHtmlPath;
    wchar_t htmlName[kVXPathChars] = {};
    wchar_t xmlName[kVXPathChars] = {};
    createFileNames(chosen.data(), htmlName, xmlName);
    if (!isWritable(folder + htmlName, record->parent))
        return kPackageNotWritable;
    // An hfov of 0 marks a start view that was never set; any other value is kept as the user's
    // choice.
    if (fovconfig.hfov == 0.0)
        fovconfig = startViewFor(*record);
    if (createAppletFiles(folder.data(), htmlName, xmlName, record->html5 != 0) != kPackageWritten)
        return kPackageFailed;
    // Reached only after a complete write, so this function leaves the record's paths and view
    // fields alone on failure.
    copyToBuffer(record->htmlPath, folder + htmlName);
    copyToBuffer(record->path, folder + htmlName);
    record->viewMinHfov = fovconfig.minHfov;
    record->viewMaxHfov = fovconfig.maxHfov;
    record->viewHfov = fovconfig.hfov;
    record->viewPan = fovconfig.pan;
    record->viewTilt = fovconfig.tilt;
    return kPackageWritten;
}

} // namespace orx
