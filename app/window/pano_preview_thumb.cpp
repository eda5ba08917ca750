/*
 * Keeps an off-screen picture of the active project's working area with a red rectangle for the
 * part in view, and turns clicks and drags into new view positions. Update fits and renders the
 * picture, then DrawViewRect saves the pixels under the rectangle before drawing it, so that
 * ScrollUpdate can move it without rendering again. A flat view is read and moved through the
 * host's scroll bars, a sphere through the 3D renderer's angles. A thumbnail size of zero switches
 * drawing and mouse handling off.
 */
#include "app/window/pano_preview_thumb.h"

#include "app/shell/shell_hooks.h"
#include "app/window/mdi_child_win.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"
#include "core/image/alloc.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/renderer_3d.h"
#include "core/sourceimage/pano_image.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kRed = 0xFF0000;

void* hostOf(MDIChildWin* w)
{
    orx::DisplayProps* p = w->displayProps();
    return p && p->host ? p->host : static_cast<void*>(w);
}

// As used here, horizontal is 1 for the horizontal bar and 0 for the vertical one; operation 0
// sets the position, 1 reads it and 3 reads the content extent. With no slot installed the answer
// is 0.
int bars(MDIChildWin* w, int horizontal, int operation, int value = 0)
{
    const auto f = orx::DisplayProps::scrollBars;
    return f ? f(hostOf(w), horizontal, operation, value) : 0;
}

void viewMoved()
{
    if (QWidget* main = shellMainWindow()) {
        QEvent ev(static_cast<QEvent::Type>(kViewMovedEvent));
        QCoreApplication::sendEvent(main, &ev);
    }
}

bool hasImages(MDIChildWin* w)
{
    return w && w->document() && w->document()->imageCount() > 0 && w->document()->panorama();
}

} // namespace

std::function<void(bool)>& PanoPreviewThumb::popupEnd()
{
    static std::function<void(bool)> f;
    return f;
}

PanoPreviewThumb::PanoPreviewThumb(QWidget* parent, bool opensPopup) : QWidget(parent), opensPopup_(opensPopup)
{
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Painting on screen would bypass the backing store; the image is drawn
    // with QPainter, so the widget stays an ordinary one.
}

PanoPreviewThumb::~PanoPreviewThumb()
{
    orx::tfree(save_);
}

// Row callback for renderThumb, which gets the widget as an untyped pointer. A row outside the
// image yields null.
unsigned char* PanoPreviewThumb::imgGetLine(void* thumb, int y)
{
    auto* t = static_cast<PanoPreviewThumb*>(thumb);
    if (!t || y < 0 || y >= t->image_.height())
        return nullptr;
    return t->image_.scanLine(y);
}

namespace {

// The 2D and 3D pages of a rendered multi-row panorama show the finished
// image flat and scrolled, as a single-row project does (its working images
// are released): the thumbnail then shows that image in its own proportions
// and the part in view, not the sphere.
bool showsRenderedResult(MDIChildWin* w)
{
    orx::PanoramaBase* p = w && w->is3DRenderer() && w->document() ? w->document()->panorama() : nullptr;
    return p && w->document()->displayMode() != 0 && p->getStatus() > 11 && p->resultImage() &&
           p->resultImage()->hasStorage();
}

// Views of the sphere: the thumbnail is the 360 x 180 degree overview.
bool showsSphere(MDIChildWin* w) { return w && w->is3DRenderer() && !showsRenderedResult(w); }

} // namespace

// Fits the content into the widget and centres it. True tells Update to clear the whole image: the
// size changed, or there is nothing to show and an old picture has to go.
bool PanoPreviewThumb::UpdateSize()
{
    MDIChildWin* w = activeProjectWindow();
    if (!hasImages(w)) {
        thumbW_ = thumbH_ = 0;
        areaL_ = areaT_ = areaR_ = areaB_ = 0;
        return true;
    }
    orx::tpoint content;
    if (showsRenderedResult(w)) {
        const orx::PanoImage* result = w->document()->panorama()->resultImage();
        content = {result->width, result->height};
    } else if (w->is3DRenderer()) {
        if (w->document()->getStatus() < 2 || w->document()->displayMode() == 0) {
            thumbW_ = thumbH_ = 0;
            return true;
        }
        content = {800, 400};
    } else {
        content = w->document()->panoramaSize();
    }
    if (content.x <= 0 || content.y <= 0) {
        thumbW_ = thumbH_ = 0;
        return true;
    }
    // Two pixels stay free on each side, enough for the frame one pixel outside the area.
    const int aw = width() - 4, ah = height() - 4;
    int tw = content.x, th = content.y;
    // Content is shrunk to fit but not enlarged. For 800 x 400 in a 304 x 104 widget the space is
    // 300 x 100; 3.0 exceeds 2.0, so the height limits: th is 100, tw is 200, and the area runs
    // from 52 to 252 across.
    if (tw > aw || th > ah) {
        if (ah > 0 && double(aw) / ah > double(content.x) / content.y) {
            th = ah;
            tw = int(double(content.x) * ah / content.y);
        } else {
            tw = aw;
            th = int(double(content.y) * aw / content.x);
        }
    }
    tw = std::max(1, std::min(tw, aw));
    th = std::max(1, std::min(th, ah));
    const bool changed = tw != thumbW_ || th != thumbH_;
    thumbW_ = tw;
    thumbH_ = th;
    areaL_ = (width() - tw) / 2;
    areaR_ = areaL_ + tw;
    areaT_ = (height() - th) / 2;
    areaB_ = areaT_ + th;
    return changed;
}

void PanoPreviewThumb::initBuffer()
{
    const int w = std::max(1, width()), h = std::max(1, height());
    if (image_.size() == QSize(w, h) && save_)
        return;
    image_ = QImage(w, h, QImage::Format_RGB32);
    if (image_.isNull())
        throw std::bad_alloc();
    orx::tfree(save_);
    save_ = nullptr;
    // The rectangle needs at most two values per row and two per column, 2 * (w + h), so twice
    // that is allotted.
    save_ = reinterpret_cast<uint32_t*>(orx::talloc(uint32_t(w + h) * 4 * sizeof(uint32_t)));
    if (!save_)
        throw std::bad_alloc();
    rectDrawn_ = false;
}

void PanoPreviewThumb::Update()
{
    const bool resized = UpdateSize();
    if (resized || image_.size() != size()) {
        initBuffer();
        image_.fill(palette().color(backgroundRole()));
    }
    // The saved pixels belong to the previous picture; putting them back later would damage the
    // new one.
    rectDrawn_ = false;
    MDIChildWin* w = activeProjectWindow();
    if (w && thumbW_ > 0 && thumbH_ > 0) {
        const uint32_t dark = palette().color(QPalette::Dark).rgb() & 0xFFFFFF;
        const uint32_t light = palette().color(QPalette::Light).rgb() & 0xFFFFFF;
        auto put = [this](int x, int y, uint32_t c) {
            if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height())
                reinterpret_cast<uint32_t*>(image_.scanLine(y))[x] = c;
        };
        for (int y = areaB_; y >= areaT_ - 1; --y)
            put(areaL_ - 1, y, dark);
        for (int x = areaL_ - 1; x <= areaR_; ++x)
            put(x, areaT_ - 1, dark);
        for (int y = areaT_ - 1; y <= areaB_; ++y)
            put(areaR_, y, light);
        for (int x = areaR_; x >= areaL_ - 1; --x)
            put(x, areaB_, light);
        orx::_trect area{areaL_, areaT_, areaR_, areaB_};
        orx::PreviewRenderer::renderThumb(w->document()->panorama(), &area, this, imgGetLine, thumbW_, thumbH_,
                                          image_.width(), image_.height());
        DrawViewRect();
    }
    update();
}

void PanoPreviewThumb::ScrollUpdate()
{
    if (rectDrawn_)
        DrawViewRect();
    else
        Update();
}

// Puts the covered pixels back in the order DrawViewRect saved them: the sides without corners,
// then top and bottom. A change to one method's loops needs the same change in the other.
void PanoPreviewThumb::restoreRect()
{
    if (!rectDrawn_ || !save_)
        return;
    uint32_t* s = save_;
    auto px = [this](int x, int y) -> uint32_t& { return reinterpret_cast<uint32_t*>(image_.scanLine(y))[x]; };
    for (int y = rt_ + 1; y <= rb_ - 1; ++y) {
        px(rl_, y) = *s++;
        px(rr_, y) = *s++;
    }
    for (int x = rl_; x <= rr_; ++x) {
        px(x, rt_) = *s++;
        px(x, rb_) = *s++;
    }
    rectDrawn_ = false;
}

void PanoPreviewThumb::DrawViewRect()
{
    MDIChildWin* w = activeProjectWindow();
    if (!w || !save_ || thumbW_ <= 0 || thumbH_ <= 0)
        return;
    int l, r, t, b;
    if (auto* r3 = showsSphere(w) ? dynamic_cast<orx::Renderer3D*>(w->renderer()) : nullptr) {
        double yaw = 0, pitch = 0, hfov = 0, vfov = 0;
        if (w->document()->displayMode() == 0 || !r3->getView(&yaw, &pitch, &hfov, &vfov, w->displayProps())) {
            rectDrawn_ = false;
            return;
        }
        // getView answers in degrees, and the thumbnail's top is pitch 90. With yaw 180, hfov 90,
        // thumbW_ 200 and areaL_ 2, the sides fall on 75 + 2.5 and 125 + 2.5, cut to 77 and 127.
        l = int((yaw - hfov / 2) / 360 * thumbW_ + 0.5 + areaL_);
        r = int((yaw + hfov / 2) / 360 * thumbW_ + 0.5 + areaL_);
        t = int((90 - (pitch + vfov / 2)) / 180 * thumbH_ + 0.5 + areaT_);
        b = int((90 - (pitch - vfov / 2)) / 180 * thumbH_ + 0.5 + areaT_);
    } else {
        const int cw = bars(w, 1, 3), ch = bars(w, 0, 3);
        if (cw <= 0 || ch <= 0)
            return;
        // Content pixels per thumbnail pixel. A content width of 4000 on 200 pixels gives 20;
        // scrolled to 1000 with 800 visible and areaL_ 2, the rectangle runs from 52 to 92.
        const double sx = double(cw) / thumbW_, sy = double(ch) / thumbH_;
        const orx::tpoint vis = w->viewportSize();
        const int H = bars(w, 1, 1), V = bars(w, 0, 1);
        l = int(H / sx + 0.5 + areaL_);
        r = int((vis.x + H) / sx + 0.5 + areaL_);
        t = int(V / sy + 0.5 + areaT_);
        b = int((vis.y + V) / sy + 0.5 + areaT_);
    }
    // areaR_ and areaB_ lie just past the last pixel, hence the - 1.
    l = std::clamp(l, areaL_, areaR_ - 1);
    r = std::clamp(r, areaL_, areaR_ - 1);
    t = std::clamp(t, areaT_, areaB_ - 1);
    b = std::clamp(b, areaT_, areaB_ - 1);
    if (rectDrawn_ && l == rl_ && r == rr_ && t == rt_ && b == rb_)
        return;
    // Must come before the saving below, or the old red lines would be saved as picture content.
    restoreRect();
    // The area lies inside the image, so every pixel below is addressable.
    uint32_t* s = save_;
    auto px = [this](int x, int y) -> uint32_t& { return reinterpret_cast<uint32_t*>(image_.scanLine(y))[x]; };
    // Both pixels are read before either turns red, so a rectangle with l equal to r still saves
    // picture pixels.
    for (int y = t + 1; y <= b - 1; ++y) {
        *s++ = px(l, y);
        *s++ = px(r, y);
        px(l, y) = kRed;
        px(r, y) = kRed;
    }
    for (int x = l; x <= r; ++x) {
        *s++ = px(x, t);
        *s++ = px(x, b);
        px(x, t) = kRed;
        px(x, b) = kRed;
    }
    rectDrawn_ = true;
    rl_ = l;
    rt_ = t;
    rr_ = r;
    rb_ = b;
    update();
}

// Centres the flat view on a point given relative to the area. With 4000 content pixels on 200, a
// click at 100 and 800 visible, the bar is sent to 2000 - 400 = 1600. Near the left edge the value
// can be negative; startDrag reads back the position the bar then reports.
void PanoPreviewThumb::SetStartPos(int x, int y)
{
    MDIChildWin* w = activeProjectWindow();
    if (!w || thumbW_ <= 0 || thumbH_ <= 0)
        return;
    const int cw = bars(w, 1, 3), ch = bars(w, 0, 3);
    const orx::tpoint vis = w->viewportSize();
    bars(w, 1, 0, int(double(x) * cw / thumbW_ - vis.x / 2));
    bars(w, 0, 0, int(double(y) * ch / thumbH_ - vis.y / 2));
    viewMoved();
}

// Turns the sphere to a point given relative to the area. viewTo takes radians, unlike the degrees
// of getView: on a 200 x 100 thumbnail, (100, 25) becomes a yaw of pi and a pitch of pi / 4.
void PanoPreviewThumb::SetMRView(int x, int y)
{
    MDIChildWin* w = activeProjectWindow();
    auto* r3 = w ? dynamic_cast<orx::Renderer3D*>(w->renderer()) : nullptr;
    if (!r3 || thumbW_ <= 0 || thumbH_ <= 0)
        return;
    constexpr double kPi = 3.14159265358979323846;
    r3->viewTo(double(x) / thumbW_ * 2 * kPi, kPi / 2 - double(y) / thumbH_ * kPi, w->displayProps());
    r3->setInvalid();
    w->RepaintPano();
    viewMoved();
}

void PanoPreviewThumb::startDrag(int x, int y)
{
    MDIChildWin* w = activeProjectWindow();
    dragX_ = x;
    dragY_ = y;
    // The view is centred on the pointer first; the bar positions read afterwards are the base for
    // the drag's distances.
    SetStartPos(x - areaL_, y - areaT_);
    startH_ = bars(w, 1, 1);
    startV_ = bars(w, 0, 1);
}

void PanoPreviewThumb::togglePopup()
{
    if (popupEnd())
        popupEnd()(opensPopup_);
}

void PanoPreviewThumb::mousePressEvent(QMouseEvent* e)
{
    const int x = int(e->position().x()), y = int(e->position().y());
    if (!inArea(x, y) || thumbW_ <= 0)
        return;
    MDIChildWin* w = activeProjectWindow();
    if (e->button() == Qt::LeftButton && w) {
        if (showsSphere(w)) {
            SetMRView(x - areaL_, y - areaT_);
        } else {
            // Keeps the drag alive when the pointer leaves the area; a sphere view leaves it unset
            // and follows the pointer inside the area alone.
            dragging_ = true;
            startDrag(x, y);
        }
    } else if (e->button() == Qt::RightButton) {
        togglePopup();
    }
}

void PanoPreviewThumb::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    // INT_MAX marks that no drag has a starting point.
    dragX_ = dragY_ = INT_MAX;
}

void PanoPreviewThumb::mouseDoubleClickEvent(QMouseEvent*)
{
    togglePopup();
}

void PanoPreviewThumb::mouseMoveEvent(QMouseEvent* e)
{
    const int x = int(e->position().x()), y = int(e->position().y());
    if (thumbW_ <= 0 || thumbH_ <= 0) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    if (!inArea(x, y) && !dragging_) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(Qt::PointingHandCursor);
    MDIChildWin* w = activeProjectWindow();
    if (!(e->buttons() & Qt::LeftButton) || !w)
        return;
    if (showsSphere(w)) {
        SetMRView(x - areaL_, y - areaT_);
    } else if (dragX_ == INT_MAX) {
        startDrag(x, y);
    } else {
        // Measured from the drag's start rather than the last event, so rounding does not add up.
        // With the base at 1600 and 20 content pixels per thumbnail pixel, 10 pixels to the right
        // give 1800.
        const int cw = bars(w, 1, 3), ch = bars(w, 0, 3);
        bars(w, 1, 0, int(startH_ + double(x - dragX_) * cw / thumbW_));
        bars(w, 0, 0, int(startV_ + double(y - dragY_) * ch / thumbH_));
        w->RepaintPano();
        viewMoved();
    }
}

void PanoPreviewThumb::paintEvent(QPaintEvent*)
{
    // There is no resize handler, so the first paint at a new size rebuilds the image. Update asks
    // for another paint, which finds the sizes equal.
    if (image_.size() != size()) {
        initBuffer();
        Update();
    }
    QPainter p(this);
    p.drawImage(rect(), image_);
}

void PanoPreviewThumb::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
}
