#pragma once
// The handlers of the main window's menus, one file per menu:
// view_actions.cpp ("Ansicht"), image_actions.cpp ("Einzelbilder"),
// panorama_actions.cpp ("Panorama"); the file, import and replace routes are
// in project_windows_binding.cpp, the edit modes in edit_actions.cpp, the
// mask, crop-circle and control-point editors in editing_actions.cpp, the
// projection and print dialogs in projection_print_actions.cpp, the
// preferences, help, information, import and mask dialogs through
// dialogs_binding.cpp, the saves
// and exports in save_actions.cpp and export_actions.cpp.
//
// Every handler plugs into ShellServices::action through chainActions: it
// takes the names it knows and passes every other name on to the handlers
// chained before it. GUI thread only.

#include <functional>
#include <string_view>

class OrravixQT;
class QDialog;
class QString;
class QWidget;
class MDIChildWin;
struct ShellServices;

namespace orx {
class LocationInformation;
}

// True when the handler took the action (even when it then did nothing
// because what it needs is missing).
using ActionHandler = std::function<bool(OrravixQT& window, std::string_view action)>;
void chainActions(ShellServices& s, ActionHandler handler);

// Every menu's handlers, as the program installs them; a new menu file adds
// its connect call here (one line).
void connectActionHandlers(ShellServices& s);

void connectViewActions(ShellServices& s);
void connectImageActions(ShellServices& s);
void connectPanoramaActions(ShellServices& s);
// The editors opened from the main window, the tool window and the
// multi-row views: the mask editor, the fisheye crop-circle editor, the
// control-point editor, and the hotspot handler that the tool window's
// hotspot panel primes.
void connectEditingActions(ShellServices& s);
// The projection entry ("Projektion erstellen"): the projection dialog on the
// rendered result of the active project window. Also points the poster
// dialog at the main window's settings file.
void connectProjectionPrintServices(ShellServices& s);
// The three above and the main window's part of the image manager dock and
// the rotate dialog.
void connectMenuActions(ShellServices& s);

// The refresh after a change of a project window: scroll bars, title, repaint
// and the overview thumbnails (event 1711, sent at once).
void refreshProjectWindow(OrravixQT& window, MDIChildWin* c);

// A full-window editor placed over the main window, maximised with it; no
// change without a main window.
void placeLikeMain(QDialog* dialog, QWidget* main);

// Opens the folder of a source file in the desktop's file manager
// (orx::platform::revealInFileManager unless replaced); false when nothing
// could be started. A later failure of the opener is told in a message box.
std::function<bool(const QString& nativePath)>& revealFile();
// Opens a document of the program (the manuals) in the desktop's viewer, the
// same way; the file exists when this is called.
std::function<bool(const QString& nativePath)>& openDocument();
// The message box for a file the desktop's opener could not show (`code` as
// orx::platform::startWatched reports it).
void tellOpenerFailure(const QString& nativePath, int code);

// Where the picture, panorama information and geotagging dialogs plug in.
// An unset end passes the action on along the chain.
struct InformationDialogs {
    std::function<void(OrravixQT&, MDIChildWin*, int imageIndex)> pictureInfo;
    std::function<void(OrravixQT&, MDIChildWin*)> panoramaInfo;
    // True when accepted; the dialog's location then replaces the document's.
    std::function<bool(OrravixQT&, MDIChildWin*)> geotag;
};
InformationDialogs& informationDialogs();
