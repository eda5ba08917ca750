#pragma once
// Connects the project windows (app/window) to the main window's services.

#include <string>

class OrravixQT;
struct ShellServices;

void connectProjectWindowServices(ShellServices& s);

// Opens the project file at path in a new project window (UTF-16 path);
// true when the project was opened. A failed load leaves one empty,
// unmodified window; for a load the new-project wizard started it posts
// event 1712 for that window, so that the wizard comes up again.
bool loadProjectFile(OrravixQT& window, const std::wstring& path, bool fromWizard);

// Asks whether the images of a project shall be looked for in another
// folder and lets the user choose it; empty when declined or cancelled.
std::wstring askAlternativePath(const std::string& missingName);
