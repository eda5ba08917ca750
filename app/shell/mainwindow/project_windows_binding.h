#pragma once
// Connects the project windows (app/window) to the main window's services.

struct ShellServices;

void connectProjectWindowServices(ShellServices& s);
