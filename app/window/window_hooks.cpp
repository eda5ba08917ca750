/*
 * Fills callback slots of the view state and the host with lambdas that reach the project windows.
 * The slots for repaint and zoom look up the active window at each call, through one shared
 * pointer to the MDI area, and do nothing when there is none. The scroll and viewport slots are
 * handed their window by the caller instead.
 */
#include "app/window/window_hooks.h"

#include "app/shell/host/host_hooks.h"
#include "app/shell/scroll_protocol.h"
#include "app/shell/shell_hooks.h"
#include "app/window/mdi_area.h"
#include "app/window/mdi_child_win.h"
#include "app/window/pano_scroll_canvas.h"
#include "core/preview/display_props.h"

#include <QPointer>

namespace {

QPointer<MyMDIArea>& areaRef()
{
    // QPointer turns null when the area is destroyed, so a late callback finds no window instead
    // of a dangling pointer.
    static QPointer<MyMDIArea> a;
    return a;
}

} // namespace

MDIChildWin* activeProjectWindow()
{
    return areaRef() ? areaRef()->activeSubWindow() : nullptr;
}

void connectProjectWindowHooks(MyMDIArea* area)
{
    areaRef() = area;
    setActiveProjectWindowSource([]() -> QWidget* { return activeProjectWindow(); });
    setScrollCanvasSource([](void* window) {
        auto* w = static_cast<MDIChildWin*>(window);
        PanoScrollCanvas* c = w->canvas();
        return ScrollCanvasRef{w, c, c ? &c->contentWidth : nullptr, c ? &c->contentHeight : nullptr};
    });
    orx::DisplayProps::scrollBars = [](void* host, int horizontal, int operation, int value) {
        const auto& f = orx::hostHooks().scrollBars;
        return f ? f(host, horizontal, operation, value) : 0;
    };
    orx::DisplayProps::viewport = [](void* host) {
        return host ? static_cast<MDIChildWin*>(host)->viewportSize() : orx::tpoint{};
    };
    orx::HostHooks& e = orx::hostHooks();
    e.repaintActive = [] {
        if (MDIChildWin* w = activeProjectWindow())
            w->RepaintPano();
    };
    e.zoomIn = [] {
        if (MDIChildWin* w = activeProjectWindow())
            w->ZoomIn();
    };
    e.zoomOut = [] {
        if (MDIChildWin* w = activeProjectWindow())
            w->ZoomOut();
    };
}
