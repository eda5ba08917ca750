/*
 * Serves the core's scroll requests on a canvas: a flag picks the horizontal or vertical bar, and
 * an operation code then works on its slider or on the kept content size.
 */
#include "app/shell/scroll_protocol.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

int scrollBarsProtocol(const ScrollCanvasRef& ref, int horizontal, int operation, int value)
{
    if (!ref.canvas)
        return 0;
    QScrollBar* slider = horizontal ? ref.canvas->horizontalScrollBar() : ref.canvas->verticalScrollBar();
    if (!slider)
        return 0;
    const int page = horizontal ? ref.canvas->viewport()->width() : ref.canvas->viewport()->height();
    int* content = horizontal ? ref.contentWidth : ref.contentHeight;

    switch (operation) {
    case 0:
        if (ref.window)
            ref.window->update();
        slider->setValue(value);
        if (ref.window)
            ref.window->update();
        return 0;
    case 1:
        return slider->value();
    // Content of 3000 in a viewport of 800 gives the range 0 to 2200; content of 500 gives -300,
    // which Qt raises to 0.
    case 2:
        // A content smaller than the page leaves nothing to scroll.
        slider->setRange(0, value - page);
        slider->setPageStep(page);
        if (content)
            *content = value;
        return 0;
    case 3:
        return content ? *content : 0;
    default:
        return 0;
    }
}
