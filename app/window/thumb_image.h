#pragma once
// The thumbnail picture of a source image, drawn the same way by the image
// dock and by the editors' image strips. GUI thread; the display transform
// spreads over the worker threads.

#include <QImage>

namespace orx {
class PanoramaBase;
class PanoImage;
} // namespace orx

// Fills the 32-bit target with background, then draws image fitted and
// centred (nearest pixel, 16-bit by the high bytes), through the document's
// display transform. With keepTransparent a fully transparent pixel keeps
// the background.
void createThumbImage(orx::PanoramaBase* document, orx::PanoImage* image, QImage& target, unsigned background,
                      bool keepTransparent = true);
