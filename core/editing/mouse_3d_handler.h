#pragma once
// The mouse handler of a multi-row project window. One handler serves the
// three views (by the document's display mode: 0 thumbnail grid and link
// graph, 1 the 3D view, 2 the 2D view) and the edit modes by its sub-modes,
// which EditMode sets from the window's edit-mode number (3 alignment, 5
// brightness, 7 crop, 11 horizon, 12 graphics). It stays installed while the
// document is multi-row.
//
// Angles: images, layers and the camera in degrees; pressDir in radians.
// Every operation returns 0 and fills the rectangle to repaint (the whole
// viewport where anything visible changed). The camera turns on a 20 ms
// timer while a button is held in the 3D view: one tenth of a degree per
// second for every pixel of offset from the press point. GUI thread only.

#include "core/editing/base_mouse_handler.h"

#include <QEvent>
#include <QObject>

#include <cstdint>

class QTimer;

namespace orx {
class BaseImage;
class LayerImages;
struct _LayerImage;
class PanoramaMultiRow;
class Renderer3D;
} // namespace orx

// Posted to the project window, which takes ownership.
class KeypointEditorEvent : public QEvent {
public:
    KeypointEditorEvent(int a, int b) : QEvent(QEvent::Type(1750)), first(a), second(b) {}
    int first;
    int second; // -1: a single image
};

class OpenImgAlignEvent : public QEvent {
public:
    explicit OpenImgAlignEvent(int index) : QEvent(QEvent::Type(1751)), index(index) {}
    int index; // in the document's connected list
};

// The 20 ms camera timer; timeout() reaches eTimerUpdate through a functor
// connection (the core libraries are built without the meta-object compiler).
class RenderTimer : public QObject {
public:
    explicit RenderTimer(orx::BaseMouseHandler* handler);
    ~RenderTimer() override;
    QTimer* timer;
    orx::BaseMouseHandler* handler; // not owned
    void eTimerUpdate();
};

class Mouse3DHandler : public orx::BaseMouseHandler {
public:
    // host: the project window; renderer: the window's Renderer3D.
    Mouse3DHandler(void* host, orx::DisplayDocument* pano, orx::DisplayProps* props, orx::PreviewRenderer* renderer);
    ~Mouse3DHandler() override;

    int ButtonDown(int x, int y, orx::_trect* rect, int flags, int button) override;
    int MouseMove(int x, int y, orx::_trect* rect, int flags) override;
    int ButtonUp(int x, int y, orx::_trect* rect, int flags, int button) override;
    int ButtonDblClick(int x, int y, orx::_trect* rect) override;
    int Deactivate(orx::_trect* rect) override;
    int Wheel(int x, int y, orx::_trect* rect, int flags, int delta) override;
    int MouseEnter(orx::_trect* rect) override;
    int MouseLeave(orx::_trect* rect) override;
    void EditMode(int mode) override;

    int ButtonDownThumb(int x, int y, orx::_trect* rect, int flags, int button);
    int MouseMoveThumb(int x, int y, orx::_trect* rect, int flags);
    int ButtonUpThumb(int x, int y, orx::_trect* rect, int flags, int button);
    int ButtonDblClickThumb(int x, int y, orx::_trect* rect);
    int ButtonDown3D(int x, int y, orx::_trect* rect, int flags, int button);
    int MouseMove3D(int x, int y, orx::_trect* rect, int flags);
    int ButtonUp3D(int x, int y, orx::_trect* rect, int flags, int button);
    int Wheel3D(int x, int y, orx::_trect* rect, int flags, int delta);
    int ButtonDown2D(int x, int y, orx::_trect* rect, int flags, int button);
    int MouseMove2D(int x, int y, orx::_trect* rect, int flags);
    int ButtonUp2D(int x, int y, orx::_trect* rect, int flags, int button);
    int MouseLeave3D(orx::_trect* rect);
    int MouseLeave2D(orx::_trect* rect) { return MouseLeave3D(rect); }
    int cropDown2D(int x, int y, int button);
    bool cropMove2D(int x, int y, int flags);

    void timerEvent();
    void timerEvent3D();
    void timerEnabled(bool on);
    bool timerRunning() const;
    static int64_t getTimeMillis();
    void setPreviewCursor(int n);
    void setPreviewCursorMove(int dx, int dy);
    // 0 rotate near a corner, 1 move; moveRotateOrScale also 2 scale near an edge.
    static int moveOrRotate(orx::BaseImage* image, int px, int py);
    static int moveRotateOrScale(orx::BaseImage* image, int px, int py);

    bool viewChanged = false;
    int lastPosX = 0, lastPosY = 0;
    double pressHitU = 0, pressHitV = 0;
    double pressLon = 0, pressLat = 0;
    double savedPlacement[4] = {0, 0, 0, 0};
    int cropEdge = -1;
    RenderTimer* renderTimer = nullptr; // owned
    wchar_t statusBuffer[1024] = {};
    int64_t lastTick = 0;
    bool alignMode = false, horizonMode = false, cropMode = false, brightMode = false, graphicsMode = false;
    int dragZone = 1;
    // The document index of the image an align press hit (-1 none): the
    // tool window's EditOV re-counts the current index in the connected
    // list, whose order differs from the document's.
    int pressImage = -1;
    // The last cursor asked for (tests read it).
    int lastCursor = -1;
    // The clock of the camera timer; tests replace it.
    static int64_t (*clock)();

private:
    orx::PanoramaMultiRow* doc() const;
    orx::Renderer3D* view() const;
    void wholeViewport(orx::_trect* rect);
    void status(const wchar_t* text);
    void deselectAll();
    void selectOnly(orx::PanoramaMultiRow* d, orx::BaseImage* image);
    // Layer k (none when negative) becomes the only selected layer; its
    // placement is kept for the drag. The layer's record, or null.
    orx::_LayerImage* pressLayer(orx::LayerImages* layers, int k);
    void rollImage(orx::BaseImage* image, double cx, double cy, int x, int y, bool wrap);
    bool moveImageTo(orx::BaseImage* image, orx::tP4D direction, bool normalise);
};
