#pragma once
// The help panel shown over a project window's working area, as the mouse
// handlers route events to it. Coordinates are window pixels; `dirty` is
// the rectangle to repaint, enlarged by the panel when it changes.

#include "core/image/geometry.h"

namespace orx {

class HelpPanel {
public:
    virtual ~HelpPanel() = default;
    virtual bool hit(int x, int y) const = 0;
    virtual bool pressed() const = 0;
    virtual void ButtonDown(int x, int y, _trect* dirty, int flags, int button) = 0;
    virtual void MouseMove(int x, int y, _trect* dirty, int flags) = 0;
    virtual void ButtonUp(int x, int y, _trect* dirty, int flags, int button) = 0;
    virtual void ButtonDblClick(int x, int y, _trect* dirty) = 0;
    virtual void Deactivate(_trect* dirty) = 0;
};

} // namespace orx
