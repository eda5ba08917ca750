#pragma once
// A preview widget whose picture is computed line by line on one worker
// thread by callbacks of its owner, so that a dialog stays responsive while
// the user drags a control. A new request interrupts the pass in progress;
// the next pass starts with line `top` (a callback may prepare the pass
// there) and then resumes at the line where the interrupted pass stopped.
//
// Threads: requests, painting and rendered() on the GUI thread; the line
// callbacks on the worker. A callback reads only data that the GUI thread
// does not change during a pass: the pass-start hook runs on the worker
// under the request lock, and the GUI thread changes what it copies only
// while holding requestLock(). The request lock and its wake-up are the
// standard library's, so that a race checker sees the wait release the lock.

#include "core/image/geometry.h"

#include <QImage>
#include <QMutex>
#include <QThread>
#include <QWidget>

#include <condition_variable>
#include <mutex>

class CallbackPreview;

class CallbackPreviewThread : public QThread {
    Q_OBJECT
public:
    explicit CallbackPreviewThread(CallbackPreview* owner);
    ~CallbackPreviewThread() override; // aborts, wakes and waits like stop()

    // Stores the request (right = -1: the whole picture) and wakes or starts the worker.
    void render(int left, int top, int right, int bottom);
    // Ends the worker and waits for it; the owner's fields are left alone.
    void stop();
    void clearAbort();
    void clearRestart();

    std::mutex& requestLock() { return requestLock_; }
    QMutex& imageLock() { return imageLock_; }

signals:
    // After each pass that was not aborted (emitted on the worker thread).
    void rendered();

protected:
    void run() override;

private:
    void Update();

    bool restart_ = false;
    bool abort_ = false;
    CallbackPreview* owner_;
    orx::_trect requested_{-1, -1, -1, -1};
    orx::_trect current_{-1, -1, -1, -1};
    std::mutex requestLock_;
    QMutex imageLock_;
    std::condition_variable wake_;
};

class CallbackPreview : public QWidget {
    Q_OBJECT
public:
    using LineCallback = int (*)(int y, unsigned char* line);
    using SpanCallback = int (*)(int left, int right, int y, unsigned char* line);
    // Runs on the worker under the request lock at the start of every pass.
    using PassStart = void (*)();

    explicit CallbackPreview(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CallbackPreview() override;

    void setLineCallback(LineCallback cb) { lineCallback = cb; }
    void setSpanCallback(SpanCallback cb) { spanCallback = cb; }
    void setPassStart(PassStart cb) { passStart = cb; }

    void Start();
    void Render();
    void Render(orx::_trect* rect);
    void Stop();
    bool isRunning() const { return running_; }

    // Held by the GUI thread while it changes what the pass-start hook copies.
    std::mutex& requestLock() { return worker_->requestLock(); }
    // A copy of the picture, taken under the image lock.
    QImage picture();
    // The line at which the next pass resumes (shared by all previews).
    static int break_line;

signals:
    void rendered();

public slots:
    void imageRendered();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class CallbackPreviewThread;

    CallbackPreviewThread* worker_;
    LineCallback lineCallback = nullptr;
    SpanCallback spanCallback = nullptr;
    PassStart passStart = nullptr;
    orx::_trect pending_{-1, -1, -1, -1};
    QImage picture_;
    QSize size_;          // the widget's size for the worker; under the image lock
    bool running_ = false;
};
