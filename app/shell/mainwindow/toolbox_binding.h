#pragma once
// The tool window of the main window: created with it, fed by the project
// windows' edit-mode switches and the core's callback slots 12, 13 and 16.

class OrravixQT;

void createToolbox(OrravixQT& window);
// Makes every main window built from now on create and release its tool
// window (OrravixQT::toolWindowLife).
void connectToolWindow();
// Deletes the tool window while the main window is still whole.
void releaseToolbox();
