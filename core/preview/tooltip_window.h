#pragma once
// The help panel over the top-right corner of a project window's working
// area: a headline, a paragraph and an optional remark on the current step
// of the workflow, in the 3D and 2D views of a multi-row project with a
// picture of a two-button mouse. A left click folds it to a 22 x 22 button
// or unfolds it; the choice is kept in the setting Form/OverlayTooltip.
//
// It is no window: the renderer that owns it lets it blend its buffer into
// the canvas after each paint (copy2QImage). Buffer words are 0xTTRRGGBB:
// background T = 0x80 (shown at half strength over the canvas), pixels the
// panel draws itself T = 0, text from Qt's painter T = 0xFF; only T in
// 1..253 is blended. Mouse coordinates are window pixels of the canvas
// viewport, whose width is asked of the host (DisplayProps::viewport) on
// every call. GUI thread only.

#include "core/image/geometry.h"

#include <QFont>
#include <QImage>
#include <QRect>

#include <cstdint>

namespace orx {

class PanoramaBase;

class TooltipWindow {
public:
    static constexpr int full_w = 148;
    static constexpr uint32_t bgcolor = 0x80202020u;

    // host: the project window (not owned).
    explicit TooltipWindow(void* host);
    ~TooltipWindow();
    TooltipWindow(const TooltipWindow&) = delete;
    TooltipWindow& operator=(const TooltipWindow&) = delete;

    // Blends the panel into the top-right corner of the 32-bit canvas when
    // the dirty rectangle touches it; redraws the buffer first while it is
    // not valid. The whole panel is written, clipped to the canvas.
    void copy2QImage(PanoramaBase* pano, QImage* canvas, QRect dirty);
    // Draws the panel for the stored document; nothing while hidden.
    void renderContent(PanoramaBase* unused);
    void initBuffers();
    // Each draws its block with its top at y and returns y plus its height.
    int drawHeadline(QImage* img, int y);
    int drawIllustration(QImage* img, int y);
    int drawInfoText(QImage* img, int y);
    int drawRemark(QImage* img, int y);

    // The texts of the current state, at most size characters with the
    // terminator; empty without a document.
    void getHeadlineText(wchar_t* buf, int size);
    void getInfoText(wchar_t* buf, int size);
    void getRemark(wchar_t* buf, int size);
    int getHeadlineHeight();
    int getInfoTextHeight();
    int getRemarkHeight();
    // 64 x 64 and the picture (red in the lowest byte, alpha on top) while it
    // is to be shown, else 0, 0 and null.
    void getIllustration(int* w, int* h, unsigned** pixels);
    int getIllustrationHeight();

    bool hit(int x, int y);
    int getWinRC(_trect* r);
    int getMaxWinRC(_trect* r);
    int getDestRC(QImage* canvas, QRect* r);

    // The edit-mode handler protocol; every operation returns 0. ButtonDown
    // does not test the position: the caller asked hit first.
    int ButtonDown(int x, int y, _trect* repaint, int flags, int button);
    int ButtonUp(int x, int y, _trect* repaint, int flags, int button);
    int MouseMove(int x, int y, _trect* repaint, int flags);
    int ButtonDblClick(int x, int y, _trect* repaint);
    int Deactivate(_trect* repaint);
    int MouseEnter(_trect* repaint);
    int MouseLeave(_trect* repaint);
    void setCursor(int code);

    int bufferWidth;
    int bufferHeight;
    void* host;
    QImage buffer;
    int width, height;
    QFont textFont;
    QFont headlineFont;
    QFont remarkFont;
    PanoramaBase* pano;
    bool pressed;
    bool collapsed;
    bool contentValid;
    bool shown;

private:
    int viewportWidth() const;
    bool illustrationShown();
    // The texts the buffer was drawn with: a document whose state moved on
    // (a reset, a render) gets its panel drawn anew even when nobody
    // cleared contentValid.
    QString currentTexts();
    QString drawnTexts_;
};

} // namespace orx
