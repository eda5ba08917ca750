#pragma once
// Connects the project windows of an MDI area to the view state's scroll
// and viewport hooks and to the host's project-window slots (scroll bars,
// repaint, title, wheel zoom). GUI thread only.

class MyMDIArea;
class MDIChildWin;

void connectProjectWindowHooks(MyMDIArea* area);
MDIChildWin* activeProjectWindow();
