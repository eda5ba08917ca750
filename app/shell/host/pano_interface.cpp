/*
 * Connects the processing core to the user interface through a table of plain function pointers.
 * initPanoInterface fills the table with small adapters; a typical one looks up its std::function
 * in the one HostHooks object and calls it, or gives a neutral answer when that is empty. Because
 * hooks are looked up at call time, they can be connected before or after the table is filled.
 * Null text reaches a hook as an empty string, and paths are copied into the caller's buffer whole
 * or not at all.
 */
#include "app/shell/host/pano_interface.h"

#include "app/shell/host/detail/bounded_copy.h"
#include "app/shell/host/host_hooks.h"
#include "core/image/alloc.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orx {

_PanoInterface* PanoInterface = nullptr;

HostHooks& hostHooks()
{
    // Built on the first call, so static initialisers elsewhere can connect hooks in whatever
    // order they run.
    static HostHooks ends;
    return ends;
}

namespace {

std::wstring wide(const wchar_t* s)
{
    return s ? std::wstring(s) : std::wstring();
}

// Runs a hook that has no result to pass on. Calling an empty std::function would throw
// std::bad_function_call, so it is skipped instead.
template <typename F, typename... A>
void call(const F& f, A&&... a)
{
    if (f)
        f(std::forward<A>(a)...);
}

void repaintActive() { call(hostHooks().repaintActive); }
void update() { call(hostHooks().update); }
void updateControls() { call(hostHooks().updateControls); }
void updateThumbnail() { call(hostHooks().updateThumbnail); }
void updateTitle() { call(hostHooks().updateTitle); }
void horzImportEditUpdate() { call(hostHooks().horzImportEditUpdate); }

int messageBoxError(const wchar_t* text, const wchar_t* title)
{
    const auto& f = hostHooks().messageBoxError;
    return f ? f(wide(text), wide(title)) : kAnswerOk;
}

int messageBoxQuestion(const wchar_t* text, const wchar_t* title)
{
    const auto& f = hostHooks().messageBoxQuestion;
    return f ? f(wide(text), wide(title)) : kAnswerNo;
}

void statusText(const wchar_t* text) { call(hostHooks().statusText, wide(text)); }
void toolboxUpdate() { call(hostHooks().toolboxUpdate); }

int toolboxVisible()
{
    const auto& f = hostHooks().toolboxVisible;
    return f && f() ? 1 : 0;
}

int panoImportVisible()
{
    const auto& f = hostHooks().panoImportVisible;
    return f && f() ? 1 : 0;
}

void panoImportUpdate() { call(hostHooks().panoImportUpdate); }
void toolboxSetOverlap(int index, int scroll) { call(hostHooks().toolboxSetOverlap, index, scroll != 0); }

unsigned char* writeJPG2Mem(unsigned char* pixels, int width, int height, int* size)
{
    const auto& f = hostHooks().writeJPG2Mem;
    // The hook is called only with pixels and a positive width and height. A refused call and a
    // failed one look the same to the caller: null, with *size at 0.
    unsigned char* bytes = (f && pixels && width > 0 && height > 0) ? f(pixels, width, height, size) : nullptr;
    if (!bytes && size)
        *size = 0;
    return bytes;
}

void freeJPGMem(unsigned char* p)
{
    if (p)
        call(hostHooks().freeJPGMem, p);
}

int getJPGFilterID()
{
    const auto& f = hostHooks().jpgFilterID;
    return f ? f() : -1;
}

void expandFileName(const char* name, char* out, int size)
{
    // Tested before the cast below: a size of -1 would become a huge std::size_t and defeat the
    // length check. With size 8, a name of 7 characters fits and one of 8 leaves `out` empty.
    if (!out || size <= 0)
        return;
    detail::copyWhole(std::string(name ? name : ""), out, std::size_t(size));
}

const char* panoTempPath()
{
    // One process-wide buffer: callers keep the pointer. Reserving a full
    // path's length keeps the buffer in place for every real folder.
    static std::string buffer = [] { std::string s; s.reserve(4096); return s; }();
    // Starts again from root and sub-folder on each call, so changed settings take effect and the
    // run's folder is not appended a second time.
    config.TempPath = config.TempRoot + config.TempSub;
    if (panoRunFolderOf)
        config.TempPath += panoRunFolderOf(config.TempPath);
    const QByteArray utf8 = QString::fromStdWString(config.TempPath).toUtf8();
    buffer.assign(utf8.constData(), std::size_t(utf8.size())); // copies in place, keeps the buffer
    return buffer.c_str();
}

int scrollBars(void* window, int horizontal, int operation, int value)
{
    const auto& f = hostHooks().scrollBars;
    return (f && window) ? f(window, horizontal, operation, value) : 0;
}

void setCursor(void*, int code) { call(hostHooks().setCursor, code); }

int filterGetParams(int effect, RawParams* params)
{
    const auto& f = hostHooks().filterGetParams;
    return (f && params && f(effect, params)) ? 1 : 0;
}

int filterGetID(int kind)
{
    const auto& f = hostHooks().filterGetID;
    return f ? f(kind) : 0;
}

int filterSetParams(RawParams* params)
{
    const auto& f = hostHooks().filterSetParams;
    return (f && params && f(params)) ? 1 : 0;
}

int filterApply(int effect, PanoramaBase* pano, PanoImage* image)
{
    const auto& f = hostHooks().filterApply;
    return f ? f(effect, pano, image) : 0;
}

void panExit(int code)
{
    // _Exit runs no destructors or atexit handlers and need not flush C streams, so they are
    // flushed first. Text still buffered inside C++ file streams is not written.
    std::fflush(nullptr);
    std::_Exit(code);
}

// Shared by slots 29 and 30. On cancel or an empty path `out` keeps its old content, while a path
// too long for the buffer sets it to "". Both return 0, so `out` counts only after a 1.
int chooseFile(const std::function<std::optional<std::string>()>& chooser, char* out)
{
    if (!out || !chooser)
        return 0;
    const std::optional<std::string> path = chooser();
    if (!path || path->empty())
        return 0;
    return detail::copyWhole(*path, out, std::size_t(kHostPathBufferSize)) ? 1 : 0;
}

int getHotspotBitmapFilename(char* out) { return chooseFile(hostHooks().chooseHotspotBitmap, out); }
int getOverlayBitmapFilename(char* out) { return chooseFile(hostHooks().chooseOverlayBitmap, out); }

void panAlternativePath(const char* missingFile, wchar_t* out)
{
    if (!out)
        return;
    const auto& f = hostHooks().alternativePath;
    const std::wstring folder = f ? f(std::string(missingFile ? missingFile : "")) : std::wstring();
    detail::copyWhole(folder, out, std::size_t(kHostPathBufferSize));
}

void debugOut(const char*) {}
void zoomIn() { call(hostHooks().zoomIn); }
void zoomOut() { call(hostHooks().zoomOut); }
void progressShow(int cancelEnabled) { call(hostHooks().progressShow, cancelEnabled); }
void progressClear() { call(hostHooks().progressClear); }
void progressStatus(const wchar_t* text) { call(hostHooks().progressStatus, wide(text)); }
void progressSet(int done, int total) { call(hostHooks().progressSet, done, total); }

int progressCanceled()
{
    const auto& f = hostHooks().progressCanceled;
    return f && f() ? 1 : 0;
}

void progressResetCanceled() { call(hostHooks().progressResetCanceled); }

int progMsgBoxError(const wchar_t* text, const wchar_t* title)
{
    call(hostHooks().progressMessageBoxError, wide(text), wide(title));
    // The hook returns nothing, so the slot's result is a constant 0, not a button code.
    return 0;
}

} // namespace

} // namespace orx

orx::_PanoInterface panoInterface = {};
std::wstring (*panoRunFolderOf)(const std::wstring& tempFolder) = nullptr;

void initPanoInterface()
{
    using namespace orx;
    // The initialisers are positional and must follow the slot order of _PanoInterface. Some
    // neighbours share a signature, such as zoomIn and zoomOut, so the compiler does not notice
    // when they are swapped.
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
    // Set last: a non-null PanoInterface then means that the table is filled.
    PanoInterface = &panoInterface;
}
