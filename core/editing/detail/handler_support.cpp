/*
 * Carries the edit handlers' requests to the surrounding application by two routes: the global
 * PanoInterface callback table and the hooks returned by projectWindowHooks. Both are looked up at
 * the moment of the call, so either may be filled late or left with gaps. A missing callback is
 * skipped; for the current image the document itself is the fallback.
 */
#include "core/editing/detail/handler_support.h"

#include "app/shell/host/pano_interface.h"
#include "core/editing/base_mouse_handler.h"
#include "core/editing/project_window_hooks.h"
#include "core/document/panorama_base.h"
#include "core/preview/preview_renderer.h"

#include <cwchar>
#include <string>

namespace orx {

ProjectWindowHooks& projectWindowHooks()
{
    // Built on the first call and shared from then on; the reference lets a window fill in its
    // functions.
    static ProjectWindowHooks ends;
    return ends;
}

namespace detail {

PanoramaBase* documentOf(const PreviewRenderer* renderer)
{
    return renderer ? renderer->panorama : nullptr;
}

void showStatus(const QString& text)
{
    const std::wstring w = text.toStdWString();
    // The size counts the terminator, so at most 511 characters are written. The buffer is shared,
    // and the next status text overwrites it.
    std::swprintf(wtemp, 512, L"%ls", w.c_str());
    if (PanoInterface && PanoInterface->statusText)
        PanoInterface->statusText(wtemp);
}

void hostCursor(void* host, int code)
{
    if (PanoInterface && PanoInterface->setCursor)
        PanoInterface->setCursor(host, code);
}

void setCurrentImage(void* host, PanoramaBase* doc, int index)
{
    // An installed hook takes the whole job and the document is not touched here, so doc may be
    // null.
    if (auto f = projectWindowHooks().setCurrentIndex)
        f(host, index);
    else if (doc)
        doc->setCurrentIndex(index);
}

void updateImgManagerSelection(void* host)
{
    if (auto f = projectWindowHooks().updateImgManagerSelection)
        f(host);
}

void rearrangeImageManagerItems(void* host)
{
    if (auto f = projectWindowHooks().rearrangeImageManagerItems)
        f(host);
}

bool repaintViewport(void* host)
{
    auto f = projectWindowHooks().repaintViewport;
    if (f)
        f(host);
    // Tells whether a hook was there to call, not whether anything was painted.
    return f != nullptr;
}

namespace {

template <class F>
void callSlot(F _PanoInterface::*slot)
{
    if (PanoInterface && PanoInterface->*slot)
        (PanoInterface->*slot)();
}

// The slot's integer answer counts as yes for any non-zero value.
template <class F>
bool askSlot(F _PanoInterface::*slot)
{
    return PanoInterface && PanoInterface->*slot && (PanoInterface->*slot)() != 0;
}

} // namespace

void updateControls() { callSlot(&_PanoInterface::updateControls); }
void updateTitle() { callSlot(&_PanoInterface::updateTitle); }
void updateThumbnail() { callSlot(&_PanoInterface::updateThumbnail); }
void horzImportEditUpdate() { callSlot(&_PanoInterface::horzImportEditUpdate); }
void toolboxUpdate() { callSlot(&_PanoInterface::toolboxUpdate); }
bool toolboxVisible() { return askSlot(&_PanoInterface::toolboxVisible); }
bool panoImportVisible() { return askSlot(&_PanoInterface::panoImportVisible); }
void panoImportUpdate() { callSlot(&_PanoInterface::panoImportUpdate); }

void toolboxSetOverlap(int index, int scroll)
{
    if (PanoInterface && PanoInterface->toolboxSetOverlap)
        PanoInterface->toolboxSetOverlap(index, scroll);
}

} // namespace detail
} // namespace orx
