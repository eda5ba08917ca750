#pragma once
// The main window's projection entry ("Projektion erstellen"): the
// projection dialog on the rendered result of the active project window.
// Also points the poster dialog at the main window's settings file.

struct ShellServices;

void connectProjectionPrintServices(ShellServices& s);
