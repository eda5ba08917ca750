#pragma once
// The mouse protocol between a project window's working area and its
// handler. Coordinates are viewport pixels (window coordinates). flags:
// bit 0 Shift, bit 1 Ctrl, bit 2 left button held, bit 3 right button held.
// button: 1 left, 2 right, 0 other. `dirty` is set to zero by the caller;
// a handler that changes what is drawn sets or enlarges it, and the window
// repaints at once when right > 1 or bottom > 1. Every operation returns 0.
// A handler never draws. GUI thread only.

#include "core/image/geometry.h"

namespace orx {

class DisplayDocument;
class DisplayProps;
class TooltipWindow;
class PreviewRenderer;

// Status texts are formatted here before they go to the status bar.
extern wchar_t wtemp[512];

inline constexpr int kFlagShift = 1;
inline constexpr int kFlagCtrl = 2;
inline constexpr int kFlagLeft = 4;
inline constexpr int kFlagRight = 8;

class BaseMouseHandler {
public:
    // The four pointers are not owned.
    BaseMouseHandler(void* host, DisplayDocument* panorama, DisplayProps* props,
                     PreviewRenderer* renderer);
    virtual ~BaseMouseHandler() = default;

    virtual int ButtonDown(int x, int y, _trect* dirty, int flags, int button) = 0;
    virtual int MouseMove(int x, int y, _trect* dirty, int flags) = 0;
    virtual int ButtonUp(int x, int y, _trect* dirty, int flags, int button) = 0;
    // Defaults: a double click and a lost capture go to the help panel,
    // the wheel zooms, enter and leave do nothing.
    virtual int ButtonDblClick(int x, int y, _trect* dirty)
    {
        routeDblClick(x, y, dirty);
        return 0;
    }
    virtual int Deactivate(_trect* dirty)
    {
        routeDeactivate(dirty);
        return 0;
    }
    virtual int Wheel(int, int, _trect* dirty, int, int delta)
    {
        wheelZoom(dirty, delta);
        return 0;
    }
    virtual int MouseEnter(_trect*) { return 0; }
    virtual int MouseLeave(_trect*) { return 0; }
    virtual void EditMode(int) {}

    void setCursor(int code);
    // 120 units of accumulated delta zoom in one level, -120 out; the rest
    // stays in the accumulator. The pointer position is not used.
    void wheelZoom(_trect* dirty, int delta);
    void GetClientRect(_trect* r);
    static bool isLButtonDown();

    DisplayProps* props;
    PreviewRenderer* renderer;
    DisplayDocument* panorama;
    void* host;
    int wheelAccu = 0;

protected:
    TooltipWindow* panel() const;
    // The help-panel routing shared by the single-row handlers: true when
    // the panel took the event and the handler must not act.
    bool routeDown(int x, int y, _trect* dirty, int flags, int button);
    bool routeMove(int x, int y, _trect* dirty, int flags);
    bool routeUp(int x, int y, _trect* dirty, int flags, int button);
    void routeDblClick(int x, int y, _trect* dirty);
    void routeDeactivate(_trect* dirty);
};

} // namespace orx
