#pragma once
// What the edit-mode handlers ask of the project window that hosts them,
// beyond the host callback table: the image manager's view of the current
// image and the selection, and an immediate repaint of the canvas. The
// window connects the hooks it has; `host` is the handler's host pointer.
// A hook left empty does nothing, except that the current index is then
// written to the document directly. GUI thread only.

namespace orx {

struct ProjectWindowHooks {
    // Makes `index` (-1 none) the document's current image and focuses its
    // row in the image manager.
    void (*setCurrentIndex)(void* host, int index) = nullptr;
    // Copies the document's selection and current image into the manager.
    void (*updateImgManagerSelection)(void* host) = nullptr;
    // Reorders the manager's rows after the image order changed.
    void (*rearrangeImageManagerItems)(void* host) = nullptr;
    // Repaints the canvas viewport at once.
    void (*repaintViewport)(void* host) = nullptr;
    // Draws two line segments (window pixels) at once in XOR over the
    // canvas; drawing the same segments again removes them. A segment of
    // (-1, -1)-(-1, -1) is absent.
    void (*drawRubberLines)(void* host, int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1,
                            int by1) = nullptr;
};

ProjectWindowHooks& projectWindowHooks();

} // namespace orx
