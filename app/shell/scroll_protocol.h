#pragma once
// The scroll-bar protocol of the host's scrollBars slot, on the scroll
// canvas of a project window.
//
// Operation 0 sets the slider position (the window is updated before and
// after), 1 returns it, 2 sets the content size (range 0 to size minus the
// page, page step the page, the size kept in the canvas), 3 returns the kept
// content size; any other operation returns 0. The page is the viewport's
// width (horizontal) or height (vertical) in pixels.

class QAbstractScrollArea;
class QWidget;

struct ScrollCanvasRef {
    QWidget* window = nullptr;             // updated around position changes; may be null
    QAbstractScrollArea* canvas = nullptr; // null: every operation returns 0
    int* contentWidth = nullptr;           // kept by the canvas; null: not kept
    int* contentHeight = nullptr;
};

int scrollBarsProtocol(const ScrollCanvasRef& ref, int horizontal, int operation, int value);
