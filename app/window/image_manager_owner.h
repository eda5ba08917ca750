#pragma once
// What the image manager dock asks of the project window it sits in. The
// project window implements it; the dock finds it as its nearest ancestor
// that does, so the dock's files do not include the project window's.
// GUI thread only.

#include <vector>

class ImageManagerOwner {
public:
    // The dock's selected rows become the document's selection (and the dock's).
    virtual bool dockSelectImages(std::vector<int>& indices) = 0;
    virtual void dockRepaint() = 0;
    // The document's selection and current image pushed into the dock.
    virtual void dockUpdateSelection() = 0;
    // Takes the dock out of the window and deletes it after the current event.
    virtual void dockClose() = 0;
    // Whether a right click opens the source-images menu.
    virtual bool dockContextMenuEnabled() const = 0;

protected:
    ~ImageManagerOwner() = default;
};
