#include "app/shell/host/pano_interface.h"

#include "app/shell/host/detail/bounded_copy.h"
#include "app/shell/host/host_ends.h"
#include "core/image/alloc.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orx {

_PanoInterface* PanoInterface = nullptr;

HostEnds& hostEnds()
{
    static HostEnds ends;
    return ends;
}

namespace {

std::wstring wide(const wchar_t* s)
{
    return s ? std::wstring(s) : std::wstring();
}

template <typename F, typename... A>
void call(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

void repaintActive() { call(hostEnds().repaintActive); }
void update() { call(hostEnds().update); }
void updateControls() { call(hostEnds().updateControls); }
void updateThumbnail() { call(hostEnds().updateThumbnail); }
void updateTitle() { call(hostEnds().updateTitle); }
void horzImportEditUpdate() { call(hostEnds().horzImportEditUpdate); }

int messageBoxError(const wchar_t* text, const wchar_t* title)
{
    const auto& f = hostEnds().messageBoxError;
    return f ? f(wide(text), wide(title)) : kAnswerOk;
}

int messageBoxQuestion(const wchar_t* text, const wchar_t* title)
{
    const auto& f = hostEnds().messageBoxQuestion;
    return f ? f(wide(text), wide(title)) : kAnswerNo;
}

void statusText(const wchar_t* text) { call(hostEnds().statusText, wide(text)); }
void toolboxUpdate() { call(hostEnds().toolboxUpdate); }

int toolboxVisible()
{
    const auto& f = hostEnds().toolboxVisible;
    return f && f() ? 1 : 0;
}

int panoImportVisible()
{
    const auto& f = hostEnds().panoImportVisible;
    return f && f() ? 1 : 0;
}

void panoImportUpdate() { call(hostEnds().panoImportUpdate); }
void toolboxSetOverlap(int index, int scroll) { call(hostEnds().toolboxSetOverlap, index, scroll != 0); }

unsigned char* writeJPG2Mem(unsigned char* pixels, int width, int height, int* size)
{
    const auto& f = hostEnds().writeJPG2Mem;
    unsigned char* bytes = (f && pixels && width > 0 && height > 0) ? f(pixels, width, height, size) : nullptr;
    if (!bytes && size)
        *size = 0;
    return bytes;
}

void freeJPGMem(unsigned char* p)
{
    if (p)
        call(hostEnds().freeJPGMem, p);
}

int getJPGFilterID()
{
    const auto& f = hostEnds().jpgFilterID;
    return f ? f() : -1;
}

void expandFileName(const char* name, char* out, int size)
{
    if (!out || size <= 0)
        return;
    detail::copyWhole(std::string(name ? name : ""), out, std::size_t(size));
}

const char* panoTempPath()
{
    // One process-wide buffer: callers keep the pointer. Reserving a full
    // path's length keeps the buffer in place for every real folder.
    static std::string buffer = [] { std::string s; s.reserve(4096); return s; }();
    config.TempPath = config.TempRoot + config.TempSub;
    const QByteArray utf8 = QString::fromStdWString(config.TempPath).toUtf8();
    buffer.assign(utf8.constData(), std::size_t(utf8.size())); // copies in place, keeps the buffer
    return buffer.c_str();
}

int scrollBars(void* window, int horizontal, int operation, int value)
{
    const auto& f = hostEnds().scrollBars;
    return (f && window) ? f(window, horizontal, operation, value) : 0;
}

void setCursor(void*, int code) { call(hostEnds().setCursor, code); }

int filterGetParams(int effect, RawParams* params)
{
    const auto& f = hostEnds().filterGetParams;
    return (f && params && f(effect, params)) ? 1 : 0;
}

int filterGetID(int kind)
{
    const auto& f = hostEnds().filterGetID;
    return f ? f(kind) : 0;
}

int filterSetParams(RawParams* params)
{
    const auto& f = hostEnds().filterSetParams;
    return (f && params && f(params)) ? 1 : 0;
}

int filterApply(int effect, PanoramaBase* pano, PanoImage* image)
{
    const auto& f = hostEnds().filterApply;
    return f ? f(effect, pano, image) : 0;
}

void panExit(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

int chooseFile(const std::function<std::optional<std::string>()>& chooser, char* out)
{
    if (!out || !chooser)
        return 0;
    const std::optional<std::string> path = chooser();
    if (!path || path->empty())
        return 0;
    return detail::copyWhole(*path, out, std::size_t(kHostPathBufferSize)) ? 1 : 0;
}

int getHotspotBitmapFilename(char* out) { return chooseFile(hostEnds().chooseHotspotBitmap, out); }
int getOverlayBitmapFilename(char* out) { return chooseFile(hostEnds().chooseOverlayBitmap, out); }

void panAlternativePath(const char* missingFile, wchar_t* out)
{
    if (!out)
        return;
    const auto& f = hostEnds().alternativePath;
    const std::wstring folder = f ? f(std::string(missingFile ? missingFile : "")) : std::wstring();
    detail::copyWhole(folder, out, std::size_t(kHostPathBufferSize));
}

void debugOut(const char*) {}
void zoomIn() { call(hostEnds().zoomIn); }
void zoomOut() { call(hostEnds().zoomOut); }
void progressShow(int cancelEnabled) { call(hostEnds().progressShow, cancelEnabled); }
void progressClear() { call(hostEnds().progressClear); }
void progressStatus(const wchar_t* text) { call(hostEnds().progressStatus, wide(text)); }
void progressSet(int done, int total) { call(hostEnds().progressSet, done, total); }

int progressCanceled()
{
    const auto& f = hostEnds().progressCanceled;
    return f && f() ? 1 : 0;
}

void progressResetCanceled() { call(hostEnds().progressResetCanceled); }

int progMsgBoxError(const wchar_t* text, const wchar_t* title)
{
    call(hostEnds().progressMessageBoxError, wide(text), wide(title));
    return 0;
}

} // namespace

} // namespace orx

orx::_PanoInterface panoInterface = {};

void initPanoInterface()
{
    using namespace orx;
    panoInterface = _PanoInterface{
        palloc,
        prealloc,
        pfree,
        repaintActive,
        update,
        updateControls,
        updateThumbnail,
        updateTitle,
        horzImportEditUpdate,
        messageBoxError,
        messageBoxQuestion,
        statusText,
        toolboxUpdate,
        toolboxVisible,
        panoImportVisible,
        panoImportUpdate,
        toolboxSetOverlap,
        writeJPG2Mem,
        freeJPGMem,
        getJPGFilterID,
        expandFileName,
        panoTempPath,
        scrollBars,
        setCursor,
        filterGetParams,
        filterGetID,
        filterSetParams,
        filterApply,
        panExit,
        getHotspotBitmapFilename,
        getOverlayBitmapFilename,
        panAlternativePath,
        debugOut,
        zoomIn,
        zoomOut,
        progressShow,
        progressClear,
        progressStatus,
        progressSet,
        progressCanceled,
        progressResetCanceled,
        progMsgBoxError,
        &config.stitch,
    };
    sconfig = &config.stitch;
    PanoInterface = &panoInterface;
}
