#pragma once
// What the mask and crop-circle editors share: the zoom steps, the
// thumbnail strip, the full-resolution working copy of one image, and the
// forwarding of canvas mouse events to a renderer. GUI thread only.

#include "core/image/geometry.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

class QEvent;
class QTableWidget;
class QTableWidgetItem;
class QWidget;
class ScrollCanvasWidget;

namespace orx {
class PanoImage;
class PanoramaBase;
} // namespace orx

namespace editor_dialog {

// Magnification of zoom index 0..30: 16:1 down to 2:1, then 1:1 to 1:16.
double magnification(int index);
// The index a fitted view starts from: the first below m, else 29.
int fitIndex(double m);
// The fitted magnification of an image in a viewport: the smaller of
// height ratio and width ratio (the latter at most 100).
double fitMagnification(int viewW, int viewH, int imageW, int imageH);

// The 32-bit thumbnail of an image into target: background everywhere,
// the image fitted and centred (nearest pixel, 16-bit by the high bytes);
// with keepTransparent a fully transparent pixel keeps the background.
void drawThumb(orx::PanoramaBase* document, orx::PanoImage* image, QImage& target, unsigned background,
               bool keepTransparent);
// A strip item: thumbnail with its outlined number (and "*" when marked).
QTableWidgetItem* thumbItem(orx::PanoramaBase* document, orx::PanoImage* image, const QString& tooltip,
                            QTableWidget* strip, int number, bool marked, unsigned background, bool keepTransparent,
                            const QFont& font);
// "#%d (%ls)" with the image's file name.
QString thumbTooltip(orx::PanoramaBase* document, int index);
// Row 0 of the strip, one column per image, sections of 84 pixels.
void prepareStrip(QTableWidget* strip, int columns);
void setStripColours(QTableWidget* strip, unsigned base, unsigned highlight);
QFont thumbFont();

// The working copy of image n: pixels of its full-size image (reloaded from
// the temporary file and replayed through the edit history when they are
// not in memory), with its enabled mask applied. Null for a bad index.
orx::PanoImage* buildWorkingCopy(orx::PanoramaBase* document, int n);

// Flags word of a mouse event: bit 0 Shift, 1 Ctrl, 2 left held, 3 right held.
int mouseFlags(const QEvent* e);
// 1 left, 2 right, 0 other.
int mouseButton(const QEvent* e);
// The repaint rule: right or bottom above 1 invalidates the area and
// repaints the viewport at once.
void repaintArea(ScrollCanvasWidget* canvas, const orx::_trect& r);

} // namespace editor_dialog
