#pragma once
// Connects the dialogs of daily use to the main window: preferences and
// camera data, picture and panorama information, geotagging, the panorama
// import, the RAW settings, notices, the about box, manuals and the update
// check. Each handler is reached through ShellServices::action by the
// action's object name. GUI thread only.

class OrravixQT;
class QWidget;
struct ShellServices;

#include <functional>

namespace orx {
class PanoramaBase;
struct _digicam;
}

void connectDialogServices(ShellServices& s);

// The camera data editor on *camera (the focal panel's "Neue Kamera...");
// true, with *camera replaced, when the user accepted it.
bool editCameraRecord(QWidget* parent, orx::_digicam* camera);

// The parts, each in its own file.
void connectPreferencesActions(ShellServices& s);
void connectHelpActions(ShellServices& s);
void connectInfoActions(ShellServices& s);
void connectImportActions(ShellServices& s);
void connectMaskActions(ShellServices& s);

// The mask editor on a document from a start image; true when the user
// accepted it (the images then hold the edited masks and mask switches).
// Set by the mask editor's binding; unset, the mask actions do nothing.
std::function<bool(QWidget* parent, orx::PanoramaBase* document, int startImage)>& maskEditor();

// The preferences dialog, on its temporary-folder page when asked; after OK
// the open project windows take the new settings.
void showPrefsDlg(OrravixQT& window, bool onFolderPage);
// The debug console, created once with the main window as parent.
void createDebugConsole(OrravixQT& window);
// The panorama-image import into the active project window.
void importPanoImage(OrravixQT& window, bool fromWizard);
