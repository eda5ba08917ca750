#pragma once
// Connects the project windows (app/window) to the main window's services.

#include <string>

class OrravixQT;
struct ShellServices;

void connectProjectWindowServices(ShellServices& s);

// The project loader while the program has no project-file reader: reports
// the file as one that cannot be opened and returns false; for a load the
// new-project wizard started it posts event 1712 for the active project
// window, so that the wizard comes up again.
bool loadProjectWithoutReader(OrravixQT& window, const std::wstring& path, bool fromWizard);
