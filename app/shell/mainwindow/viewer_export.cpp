/*
 * Exports a panorama as a viewer package by filling one record and handing it to export_applet,
 * first with mode 0 for the dialog, then with mode 1 for writing. exportApplet does both in one go
 * for a finished result image. exportAppletShowDialog and exportAppletSaveImage split the two
 * around the rendering and share a process-wide record, so they must run in that order. The record
 * also carries the functions the library calls back for JPEG files, tiles, progress and the
 * field-of-view preview. The user's choices flow back from it into the settings.
 */
#include "app/shell/mainwindow/viewer_export.h"

#include "app/dialogs/fov_preview.h"
#include "app/dialogs/progress.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/shell_hooks.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"
#include "io/tiles/tiled_image_export.h"
#include "viewerexport/export_entry.h"
#include "viewerexport/export_record.h"

#include <QFileInfo>

#include <array>
#include <cmath>
#include <cwchar>
#include <map>
#include <memory>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>

PanoExport* Exports = nullptr;

namespace {

// The process-wide record of the render-and-export flow and its buffers.
orx::_VXQTVRRecord flowRecord;
// These buffers are static because the shared record keeps raw pointers to them from the dialog
// until the image is saved.
wchar_t proposedBuffer[orx::kVXPathChars];
wchar_t htmlBuffer[orx::kVXPathChars];
wchar_t programBuffer[orx::kVXPathChars];
std::wstring userText;

// The viewer start view of each document (pan, tilt, hfov, min, max); the
// library writes it back after a package. Kept by the document's serial:
// a later document at a freed one's address starts without one.
std::map<uint64_t, std::array<double, 5>> startViews;

// Only documents of open project windows keep their start views.
void forgetClosedDocuments()
{
    // Both services are needed to tell which documents are open; without them nothing is removed.
    const ShellServices& s = shellServices();
    if (!s.projectWindows || !s.panoramaOf)
        return;
    std::set<uint64_t> open;
    for (QWidget* w : s.projectWindows())
        if (const orx::PanoramaBase* doc = s.panoramaOf(w))
            open.insert(doc->serial());
    // erase() returns the following entry, which keeps the iterator valid while entries are
    // removed.
    for (auto it = startViews.begin(); it != startViews.end();)
        it = open.count(it->first) ? std::next(it) : startViews.erase(it);
}

void copyInto(wchar_t* buffer, const std::wstring& text)
{
    // One place is kept for the closing zero, so text longer than the buffer is cut at the end.
    const size_t n = std::min(text.size(), size_t(orx::kVXPathChars - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

std::wstring folderWithSlash(const std::wstring& path)
{
    // "/a/b/page.html" gives "/a/b/"; a bare file name gives an empty string.
    const auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void fillImageFields(orx::_VXQTVRRecord& r, orx::PanoramaBase* doc)
{
    const orx::_panoconfig& cfg = *doc->config();
    // The signs are turned: tilts from -40 to 60 become negMaxTilt -60 and negMinTilt 40, so
    // negMaxTilt is now the smaller number.
    r.negMaxTilt = -doc->maxTilt();
    r.negMinTilt = -doc->minTilt();
    r.minPan = 0.0;
    r.maxPan = cfg.hfov;
    // In mode 3 the full circle is derived from the width with a small tolerance: 359.995 degrees
    // counts as closed, 359.9 does not. Other modes use the stored flag.
    r.full360 = doc->getPanoMode() == 3 ? (cfg.hfov - 0.0 >= 359.99 ? 1 : 0) : (cfg.full360 ? 1 : 0);
    r.parent = shellMainWindow();
    r.spherical = doc->getPanoMode() == 3 ? (cfg.multiRowProjection == 0 ? 1 : 0) : (cfg.spherical ? 1 : 0);
    // Entries of closed documents are dropped here, just before the lookup, so the map doesn't
    // grow with each document ever exported.
    forgetClosedDocuments();
    const auto view = startViews.find(doc->serial());
    if (view != startViews.end()) {
        r.viewPan = view->second[0];
        r.viewTilt = view->second[1];
        r.viewHfov = view->second[2];
        r.viewMinHfov = view->second[3];
        r.viewMaxHfov = view->second[4];
    } else {
        // Five zeros stand for a document that has no stored start view yet.
        r.viewPan = r.viewTilt = r.viewHfov = r.viewMinHfov = r.viewMaxHfov = 0.0;
    }
}

void fillRecord(orx::_VXQTVRRecord& r, orx::PanoramaBase* doc, void* image, int kind, int width, int height,
                wchar_t* path, wchar_t* html)
{
    // The record is reset first, because the shared one would otherwise carry values over from an
    // earlier export.
    r = orx::_VXQTVRRecord();
    r.image = image;
    r.imageKind = kind;
    r.width = width;
    r.height = height;
    r.setProgress = &Progress::setProgress;
    // The cast picks the overload of Show that takes an int.
    r.Show = static_cast<void (*)(int)>(&Progress::Show);
    r.Close = &Progress::Close;
    fillImageFields(r, doc);
    r.path = path;
    r.hotspots = doc->hotspots() ? doc->hotspots()->first : nullptr;
    // The page path starts empty, since the callers read a non-empty one after the dialog as its
    // acceptance.
    html[0] = 0;
    r.htmlPath = html;
    copyInto(programBuffer, ExeDir);
    r.programFolder = programBuffer;
    r.WriteJPEG = &WriteJPEG;
    r.ShowJPEGOptions = &ShowJPEGOptions;
    r.userFolder = nullptr;
    // The text is kept in a global because the record stores only a pointer into it; a local
    // string would be gone when this function returns.
    userText = AppDataDir;
    r.userFolder = userText.data();
    r.fovPreview = &fovPreview;
    r.WriteTiledImageData = &WriteTiledImageData;
    r.flat = doc->getPanoMode() == 1 ? 1 : 0;
    // Window size and JPEG quality fall back to 1024 x 540 and 80 when the setting is zero or
    // negative.
    r.windowWidth = config.AppletWinX > 0 ? config.AppletWinX : 1024;
    r.windowHeight = config.AppletWinY > 0 ? config.AppletWinY : 540;
    r.fitPage = config.AppletWinAdjust;
    r.jpegQuality = config.AppletJPEG > 0 ? config.AppletJPEG : 80;
    r.html5 = config.AppletHTML5;
    r.colorManagement = doc->colorManagement();
}

// The counterpart of the settings read in fillRecord: what was chosen now is offered at the next
// export.
void keepChoices(const orx::_VXQTVRRecord& r)
{
    config.AppletWinX = r.windowWidth;
    config.AppletWinY = r.windowHeight;
    config.AppletWinAdjust = r.fitPage;
    config.AppletJPEG = r.jpegQuality;
    config.AppletHTML5 = r.html5;
}

void showResult(unsigned long result)
{
    if (result == 0)
        return;
    // Code 5 reports missing viewer files; every other non-zero code gets the general write error.
    const QString text = result == 5
                             ? OrravixQT::tr("Installation möglicherweise fehlerhaft. Viewer-Dateien nicht gefunden!")
                             : OrravixQT::tr("Fehler beim Speichern! Datenträger voll oder schreibgeschützt!");
    ShellMessageBox::critical(shellMainWindow(), text, OrravixQT::tr("Fehler"));
}

} // namespace

// Builds folder plus name without extension. With the folder "/out", a document called
// "/p/tour.v2.pano" is proposed as "/out/tour.v2", since only the part after the last dot is cut.
std::wstring proposedViewerPath(orx::PanoramaBase* doc)
{
    const std::wstring folder = config.UseImportAsExportDir ? config.ImportDir : config.AppletSaveDir;
    std::wstring name = ExtractFileName(doc->name());
    // A document name without a folder is replaced by one derived from the source images, provided
    // the setting is on and there are images.
    if (config.SuggestNameFromSrc && folderWithSlash(doc->name()).empty() && doc->imageCount() > 0)
        name = OrravixQT::SuggestNameFromSource(doc);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'/')
        path += L'/';
    return path + name;
}

int PanoExport::exportApplet(orx::PanoramaBase* doc)
{
    // The caller gets code 2 here without a message box.
    if (!doc || !doc->resultImage())
        return 2;
    orx::PanoImage* img = doc->resultImage();
    orx::_VXQTVRRecord r;
    // Local buffers are enough here, because both library calls happen before this function
    // returns.
    wchar_t path[orx::kVXPathChars];
    wchar_t html[orx::kVXPathChars];
    copyInto(path, proposedViewerPath(doc));
    fillRecord(r, doc, img, 0, img->width, img->height, path, html);
    unsigned long result = 0;
    export_applet(0, &r, &result);
    // Mode 0 empties the path; an accepted dialog leaves the chosen page.
    const bool accepted = html[0] != 0;
    // A cancelled dialog leaves the page empty: the writing is skipped, the result stays 0 and no
    // message appears.
    if (result == 0 && accepted)
        export_applet(1, &r, &result);
    showResult(result);
    // A written package leaves its page in the path buffer.
    if (path[0]) {
        // This relies on the path having been emptied by mode 0, so a cancelled export changes
        // neither the settings nor the stored start view.
        config.AppletSaveDir = folderWithSlash(path);
        keepChoices(r);
        // fillImageFields finds this view again under the serial at the document's next export.
        startViews[doc->serial()] = {r.viewPan, r.viewTilt, r.viewHfov, r.viewMinHfov, r.viewMaxHfov};
    }
    return int(result);
}

std::wstring PanoExport::exportAppletShowDialog(orx::PanoramaBase* doc, void*, int width, int height)
{
    if (!doc)
        return {};
    copyInto(proposedBuffer, proposedViewerPath(doc));
    // The image doesn't exist yet, so the record gets a null image with kind 1 and the size given
    // by the caller. exportAppletSaveImage puts in the real values later.
    fillRecord(flowRecord, doc, nullptr, 1, width, height, proposedBuffer, htmlBuffer);
    unsigned long result = 0;
    export_applet(0, &flowRecord, &result);
    // The choices are stored as soon as the dialog is accepted, before any image is written. A
    // cancelled dialog returns an empty string.
    if (htmlBuffer[0]) {
        config.AppletSaveDir = folderWithSlash(htmlBuffer);
        keepChoices(flowRecord);
    }
    return htmlBuffer;
}

// Second half of the split export. It depends on the paths, callbacks and options that
// exportAppletShowDialog left in the shared record.
void PanoExport::exportAppletSaveImage(orx::PanoramaBase* doc, void*, void* image, int kind)
{
    if (!doc || !image)
        return;
    // A void pointer must first be cast back to the exact type it came from; only then can the
    // compiler find the base part, whose address may differ. Kind 0 is an image in memory, any
    // other kind a disk-streamed one.
    const auto* p = kind == 0 ? static_cast<const orx::tbaseImageProperties*>(static_cast<orx::PanoImage*>(image))
                              : static_cast<const orx::tbaseImageProperties*>(
                                    static_cast<orx::OxRenderer::DiskStreamImage*>(image));
    flowRecord.image = image;
    flowRecord.imageKind = kind;
    flowRecord.width = p->width;
    flowRecord.height = p->height;
    // fillImageFields overwrites the five view fields with the stored view or zeros, so they are
    // saved before the call and put back after it.
    const double views[5] = {flowRecord.viewPan, flowRecord.viewTilt, flowRecord.viewHfov, flowRecord.viewMinHfov,
                             flowRecord.viewMaxHfov};
    fillImageFields(flowRecord, doc);
    // The start view chosen in the dialog stays.
    flowRecord.viewPan = views[0];
    flowRecord.viewTilt = views[1];
    flowRecord.viewHfov = views[2];
    flowRecord.viewMinHfov = views[3];
    flowRecord.viewMaxHfov = views[4];
    unsigned long result = 0;
    export_applet(1, &flowRecord, &result);
    // A result of 0 without a page path also counts as a failure and is reported as code 2. The
    // progress display is closed before the message appears.
    if (result != 0 || !flowRecord.htmlPath) {
        Progress::Close();
        showResult(result ? result : 2);
    }
}

// Shrinks a size in proportion until neither side exceeds 65500, as JPEG can't store sides above
// 65535. 131000 x 40000 becomes 65500 x 20000: the other side is scaled first, while the old value
// is still there, and rounded to the nearest pixel.
void limitJpegSize(int* width, int* height)
{
    if (*width > 65500) {
        *height = int(*height * (65500.0 / *width) + 0.5);
        *width = 65500;
    }
    if (*height > 65500) {
        *width = int(*width * (65500.0 / *height) + 0.5);
        *height = 65500;
    }
}

// Callback of the library: returns 1 when the file was written and 0 otherwise. Running out of
// memory is caught here and shown to the user.
int WriteJPEG(void* image, char* utf8Path, int width, int height, void* colorManagement)
{
    auto* img = static_cast<orx::PanoImage*>(image);
    if (!img || !utf8Path || !Formats)
        return 0;
    auto* cm = static_cast<orx::ColorManagement*>(colorManagement);
    // A null transform means that the pixels are saved without conversion to sRGB.
    void* transform = orx::ColorManagement::cmsEnabled && cm ? cm->getConvertTosRGBTransform() : nullptr;
    // The limit comes before the comparison with the image's own size, so an image 70000 pixels
    // wide is scaled even when its full size is asked for.
    limitJpegSize(&width, &height);
    try {
        if (width == img->width && height == img->height)
            return Formats->saveAsJPEG(img, utf8Path, transform) ? 1 : 0;
        // The scaled copy is owned here and freed on each way out, including an exception while
        // saving.
        std::unique_ptr<orx::PanoImage> scaled(img->scale(width, height, false, nullptr));
        return scaled && Formats->saveAsJPEG(scaled.get(), utf8Path, transform) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        ShellMessageBox::critical(shellMainWindow(),
                                  OrravixQT::tr("Nicht ausreichend Speicher im System verfügbar!\nVersuchen Sie das "
                                                "Panorama mit verkleinerten Ausgangsbildern neu zu erzeugen!"),
                                  OrravixQT::tr("Fehler"));
        return 0;
    }
}

int ShowJPEGOptions(void* parentWidget)
{
    return Formats && Formats->ShowOptions(Formats->jpegId, static_cast<QWidget*>(parentWidget)) ? 1 : 0;
}

int fovPreview(orx::_VXQTVRRecord* record, double* pan, double* tilt, double* hfov, int width, int height,
               double minHfov, double maxHfov, void* colorManagement)
{
    // Only an image in memory can be previewed. The dialog of the split export has none yet and
    // its record says kind 1, so it gets 0 here.
    if (!record || !pan || !tilt || !hfov || record->imageKind != 0)
        return 0;
    FovPreviewRequest q;
    q.image = static_cast<orx::PanoImage*>(record->image);
    q.hfov = record->maxPan;
    // The picker takes the bounds positive upwards and reverses them itself:
    // the engine gets -negMinTilt as its upper and -negMaxTilt as its lower edge.
    q.tiltMin = record->negMaxTilt;
    q.tiltMax = record->negMinTilt;
    q.spherical = record->spherical != 0;
    q.wrap360 = record->full360 != 0;
    auto* cm = static_cast<orx::ColorManagement*>(colorManagement);
    q.displayTransform = cm ? cm->getDisplayTransform() : nullptr;
    q.viewerWidth = width;
    q.viewerHeight = height;
    q.minHfov = minHfov;
    q.maxHfov = maxHfov;
    // The current view goes in as the starting point and is replaced only if the user accepts;
    // after a cancel the caller's three values are unchanged.
    q.pan = *pan;
    q.tilt = *tilt;
    q.viewHfov = *hfov;
    if (!chooseFieldOfView(shellMainWindow(), q))
        return 0;
    *pan = q.pan;
    *tilt = q.tilt;
    *hfov = q.viewHfov;
    return 1;
}

int WriteTiledImageData(void* image, int kind, wchar_t* xmlPath, int width, int height, int cylindrical, int type,
                        int quality, double hfov, double vTop, double vBottom, int spherical, int fallback,
                        void* colorManagement)
{
    if (!image)
        return 0;
    auto* cm = static_cast<orx::ColorManagement*>(colorManagement);
    void* transform = cm ? cm->getConvertTosRGBTransform() : nullptr;
    // No exception may cross into the library: a failed image (memory, the
    // disk-stream store) is a failed package.
    try {
        // The kind travels with the untyped image pointer and must match its real type, since the
        // pointer itself doesn't reveal it.
        return orx::ttiledImageExport::exportTiledImage(image, kind, xmlPath, width, height, cylindrical, type,
                                                        quality, hfov, vTop, vBottom, spherical, fallback != 0,
                                                        transform);
    } catch (const std::exception&) {
        return 0;
    }
}
