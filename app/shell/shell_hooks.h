#pragma once
// The widget hooks of the host callback slots: the error and question boxes
// (9, 10), the main window's repaint (4), overview refresh event 1711 (6) and
// status bar (11), the scroll bars (22) and the cursor (23) of the project
// windows. connectShellHooks() installs them into orx::hostHooks(); the main
// window and the project-window module register what the hooks act on.
// GUI thread only.

#include "app/shell/scroll_protocol.h"

#include <functional>

class QWidget;

// The main window (null before it exists or after it is gone).
void setShellMainWindow(QWidget* mainWindow);
QWidget* shellMainWindow();

// The active project window, null when there is none.
void setActiveProjectWindowSource(std::function<QWidget*()> source);
// The scroll canvas of a project window given as the core's window pointer.
void setScrollCanvasSource(std::function<ScrollCanvasRef(void* window)> source);

inline constexpr int kThumbnailUpdateEvent = 1711;

void connectShellHooks();
