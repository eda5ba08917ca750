/*
 * Fills the core's host callback slots with lambdas that act on Qt widgets. They look up the main
 * window, the active window source and the canvas source at each call, so connectShellHooks may
 * run before or after the three setters. Without a registered target the repaint, status and
 * cursor slots do nothing and the scroll slot returns 0, while the message boxes still run with a
 * null parent.
 */
#include "app/shell/shell_hooks.h"

#include "app/shell/cursor_codes.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/message_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>
#include <QWidget>

namespace {

QPointer<QWidget>& mainWindowRef()
{
    // A QPointer turns null when the widget is destroyed, so a late callback finds no window
    // instead of a dangling pointer.
    static QPointer<QWidget> w;
    return w;
}

std::function<QWidget*()>& activeSource()
{
    static std::function<QWidget*()> f;
    return f;
}

std::function<ScrollCanvasRef(void*)>& canvasSource()
{
    static std::function<ScrollCanvasRef(void*)> f;
    return f;
}

QString qs(const std::wstring& s)
{
    return QString::fromStdWString(s);
}

} // namespace

void setShellMainWindow(QWidget* mainWindow)
{
    mainWindowRef() = mainWindow;
}

QWidget* shellMainWindow()
{
    return mainWindowRef().data();
}

void setActiveProjectWindowSource(std::function<QWidget*()> source)
{
    activeSource() = std::move(source);
}

void setScrollCanvasSource(std::function<ScrollCanvasRef(void*)> source)
{
    canvasSource() = std::move(source);
}

void connectShellHooks()
{
    orx::HostHooks& e = orx::hostHooks();
    e.messageBoxError = [](const std::wstring& text, const std::wstring& title) {
        return ShellMessageBox::critical(shellMainWindow(), qs(text), qs(title));
    };
    e.messageBoxQuestion = [](const std::wstring& text, const std::wstring& title) {
        return ShellMessageBox::question(shellMainWindow(), qs(text), qs(title));
    };
    e.update = [] {
        if (QWidget* w = shellMainWindow())
            w->update();
    };
    e.updateThumbnail = [] {
        if (QWidget* w = shellMainWindow()) {
            // sendEvent delivers before it returns, which is why the event may live on the stack;
            // a posted event would have to be on the heap.
            QEvent ev{static_cast<QEvent::Type>(kThumbnailUpdateEvent)};
            QCoreApplication::sendEvent(w, &ev);
        }
    };
    e.statusText = [](const std::wstring& text) {
        if (auto* w = qobject_cast<QMainWindow*>(shellMainWindow()))
            w->statusBar()->showMessage(qs(text));
    };
    e.scrollBars = [](void* window, int horizontal, int operation, int value) {
        // Calling an empty std::function throws, so the source is tested first.
        if (!window || !canvasSource())
            return 0;
        return scrollBarsProtocol(canvasSource()(window), horizontal, operation, value);
    };
    e.setCursor = [](int code) {
        if (activeSource())
            ShellCursors::apply(activeSource()(), code);
    };
}
