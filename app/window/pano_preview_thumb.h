#pragma once
// The overview thumbnail: a small picture of the active project's working
// area with a red rectangle around the part the project window shows.
// Clicking or dragging in it moves the view. The main window's instance
// opens the overview pop-up on a right or double click; the pop-up's own
// instance closes it. GUI thread only.

#include <QImage>
#include <QWidget>

#include <climits>
#include <cstdint>
#include <functional>

class PanoPreviewThumb : public QWidget {
    Q_OBJECT
public:
    PanoPreviewThumb(QWidget* parent, bool opensPopup);
    ~PanoPreviewThumb() override;

    // What a right or double click does: shows the pop-up (opensPopup) or
    // closes it. Set by the main window; unset does nothing.
    static std::function<void(bool show)>& popupEnd();

    void Update();
    void ScrollUpdate();
    bool UpdateSize();
    void initBuffer();
    void DrawViewRect();
    void SetStartPos(int x, int y);
    void SetMRView(int x, int y);
    static unsigned char* imgGetLine(void* thumb, int y);

    // For tests and the pop-up.
    int thumbWidth() const { return thumbW_; }
    int thumbHeight() const { return thumbH_; }
    QRect thumbArea() const { return QRect(areaL_, areaT_, areaR_ - areaL_, areaB_ - areaT_); }
    bool rectDrawn() const { return rectDrawn_; }
    QRect viewRect() const { return QRect(QPoint(rl_, rt_), QPoint(rr_, rb_)); }
    const QImage& image() const { return image_; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool inArea(int x, int y) const { return x >= areaL_ && x < areaR_ && y >= areaT_ && y < areaB_; }
    void startDrag(int x, int y);
    void restoreRect();
    void togglePopup();

    uint32_t* save_ = nullptr;
    bool rectDrawn_ = false;
    int rl_ = 0, rt_ = 0, rr_ = 0, rb_ = 0;
    int thumbW_ = 0, thumbH_ = 0;
    int areaL_ = 0, areaT_ = 0, areaR_ = 0, areaB_ = 0;
    int dragX_ = INT_MAX, dragY_ = INT_MAX;
    int startH_ = INT_MAX, startV_ = INT_MAX;
    bool dragging_ = false;
    bool opensPopup_;
    QImage image_;
};
