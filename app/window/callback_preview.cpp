/*
 * Computes a picture line by line on a worker thread and paints it from the GUI thread. A request
 * travels from Render() through render(), which stores the rectangle and wakes or starts the
 * thread, to run(), which copies it and calls Update(); the finished pass comes back as a queued
 * signal that repaints. While the worker runs, the request lock guards the flags and the pending
 * rectangle, the image lock the picture and its size. Start() must come first, since Render() does
 * nothing while stopped, and Stop() joins the worker before the object goes away.
 */
#include "app/window/callback_preview.h"

#include <QMutexLocker>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

int CallbackPreview::break_line = 0;

CallbackPreviewThread::CallbackPreviewThread(CallbackPreview* owner)
    : owner_(owner)
{
}

CallbackPreviewThread::~CallbackPreviewThread()
{
    stop();
}

// The latest rectangle replaces one not yet picked up. restart_ is set only for a live worker,
// since a fresh one reads requested_ anyway.
void CallbackPreviewThread::render(int left, int top, int right, int bottom)
{
    std::lock_guard lock(requestLock_);
    requested_ = {left, top, right, bottom};
    if (isRunning()) {
        restart_ = true;
        wake_.notify_one();
    } else {
        start(QThread::InheritPriority);
    }
}

void CallbackPreviewThread::stop()
{
    {
        std::lock_guard lock(requestLock_);
        abort_ = true;
        wake_.notify_one();
    }
    // Waits with the lock released, because the worker needs it to see abort_; holding it here
    // would deadlock.
    wait();
}

void CallbackPreviewThread::clearAbort()
{
    std::lock_guard lock(requestLock_);
    abort_ = false;
}

void CallbackPreviewThread::clearRestart()
{
    std::lock_guard lock(requestLock_);
    restart_ = false;
}

void CallbackPreviewThread::run()
{
    for (;;) {
        {
            std::lock_guard lock(requestLock_);
            current_ = requested_;
            owner_->pending_.right = -1;
            owner_->pending_.bottom = -1;
            if (abort_)
                return;
            // The owner's shared values are copied here, where the GUI
            // thread cannot change them, so one pass never mixes two states.
            if (owner_->passStart)
                owner_->passStart();
        }
        // Runs without the request lock, so new requests can arrive during the pass. One that does
        // leaves restart_ set, and the wait below returns at once.
        Update();
        std::unique_lock lock(requestLock_);
        // Only a new request or an abort ends the wait; a spurious wake-up
        // would otherwise start a pass nobody asked for.
        wake_.wait(lock, [this] { return restart_ || abort_; });
        if (abort_)
            return;
        restart_ = false;
    }
}

void CallbackPreviewThread::Update()
{
    CallbackPreview* o = owner_;
    if (!o->lineCallback)
        return;
    int W, H;
    {
        QMutexLocker lock(&imageLock_);
        // The size the GUI thread recorded; the widget itself is not read here.
        const QSize size = o->size_;
        if (o->picture_.size() != size)
            o->picture_ = QImage(size, QImage::Format_RGB32);
        W = o->picture_.width();
        H = o->picture_.height();
    }
    const bool whole = current_.right == -1;
    int left = 0, top = 0, right = W, B = H;
    if (!whole) {
        left = std::max(0, current_.left);
        top = std::max(0, current_.top);
        right = std::min(current_.right, W);
        B = std::min(current_.bottom, H);
    }
    const int span = B - top;
    const int r = CallbackPreview::break_line;
    bool restarted = false, aborted = false;
    for (int i = 0; top + i < B; ++i) {
        // Rotates the order so that the pass begins at the break line and wraps. With top 0, B 100
        // and break_line 40, the lines run 40 to 99, then 0 to 39.
        int n = top + i + r;
        while (n >= B)
            n -= span;
        auto line = [&](int y) {
            // Locked per line rather than per pass, so that painting gets a turn between two
            // lines.
            QMutexLocker lock(&imageLock_);
            if (y < 0 || y >= o->picture_.height())
                return;
            unsigned char* p = o->picture_.scanLine(y);
            if (whole)
                o->lineCallback(y, p);
            else if (o->spanCallback)
                o->spanCallback(left, right, y, p);
        };
        // The first line of a pass is always `top`, where a callback may
        // prepare the pass.
        if (i == 0 && n != top)
            line(top);
        line(n);
        std::lock_guard lock(requestLock_);
        if (abort_) {
            aborted = true;
            break;
        }
        if (restart_) {
            CallbackPreview::break_line = n;
            restarted = true;
            break;
        }
    }
    if (aborted)
        return;
    if (!restarted)
        CallbackPreview::break_line = 0;
    // Also sent after an interrupted pass, so a steady stream of requests still shows partial
    // progress.
    emit rendered();
}

CallbackPreview::CallbackPreview(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , worker_(new CallbackPreviewThread(this))
    , size_(size())
{
    connect(worker_, &CallbackPreviewThread::rendered, this, &CallbackPreview::imageRendered, Qt::QueuedConnection);
}

CallbackPreview::~CallbackPreview()
{
    Stop();
    delete worker_;
}

void CallbackPreview::Start()
{
    if (running_)
        return;
    {
        QMutexLocker lock(&worker_->imageLock());
        size_ = size();
        picture_ = QImage(size_, QImage::Format_RGB32);
        picture_.fill(palette().color(QPalette::Window));
    }
    running_ = true;
    // A flag left over from Stop() would make run() return before its first pass.
    worker_->clearAbort();
    worker_->render(-1, -1, -1, -1);
}

void CallbackPreview::Render()
{
    if (!running_)
        return;
    {
        // A hidden widget gets no resize event; each request brings the size.
        QMutexLocker lock(&worker_->imageLock());
        size_ = size();
    }
    int right, bottom;
    {
        std::lock_guard lock(worker_->requestLock());
        pending_.left = -1;
        pending_.top = -1;
        right = pending_.right;
        bottom = pending_.bottom;
    }
    worker_->render(-1, -1, right, bottom);
}

void CallbackPreview::Render(orx::_trect* rect)
{
    if (!running_ || !rect)
        return;
    {
        QMutexLocker lock(&worker_->imageLock());
        size_ = size();
    }
    orx::_trect r;
    {
        std::lock_guard lock(worker_->requestLock());
        // A right of -1 marks that the worker has taken the last request; otherwise the two areas
        // are joined. (10, 10, 20, 20) and (15, 5, 40, 12) give (10, 5, 40, 20).
        if (pending_.right == -1) {
            pending_ = *rect;
        } else {
            pending_.left = std::min(pending_.left, rect->left);
            pending_.top = std::min(pending_.top, rect->top);
            pending_.right = std::max(pending_.right, rect->right);
            pending_.bottom = std::max(pending_.bottom, rect->bottom);
        }
        r = pending_;
    }
    worker_->render(r.left, r.top, r.right, r.bottom);
}

void CallbackPreview::Stop()
{
    if (!worker_)
        return;
    worker_->stop();
    // The worker has ended, so the fields below need no lock. A leftover restart_ would cut the
    // first pass after the next Start() short after one line.
    worker_->clearRestart();
    pending_.right = -1;
    pending_.bottom = -1;
    running_ = false;
}

QImage CallbackPreview::picture()
{
    QMutexLocker lock(&worker_->imageLock());
    // A deep copy, so the caller holds no data that the worker writes to.
    return picture_.copy();
}

void CallbackPreview::imageRendered()
{
    // A pass that finished while the preview was being stopped is not shown.
    if (!running_)
        return;
    repaint();
    emit rendered();
}

void CallbackPreview::resizeEvent(QResizeEvent* e)
{
    {
        QMutexLocker lock(&worker_->imageLock());
        size_ = size();
    }
    QWidget::resizeEvent(e);
}

void CallbackPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QMutexLocker lock(&worker_->imageLock());
    p.drawImage(0, 0, picture_);
}
