#pragma once
// The temporary folder "pano_temp" in which the core keeps its working files.
//
// It lies in the folder the user set (Temp/TempDir) or, with Temp/UseWinTemp
// or when the user's folder cannot be used, in a per-user folder below the
// system's temporary folder ("orravix-<uid>", mode 0700). The system's
// folder is shared by every user, so a folder there is used only when it is
// a real directory owned by this user; "pano_temp" itself likewise.

#include "app/shell/host/config.h"

#include <string>

// Sets cfg.TempSub and cfg.TempRoot and creates TempRoot + TempSub. On a
// fallback to the system's folder stores 1 through `fellBack` (may be null).
// False when not even the system's folder can be used.
bool updateTempDir(orx::_CONFIG& cfg, int* fellBack);

// The per-user root below the system's temporary folder, trailing "/".
std::wstring systemTempRoot();

// Deletes the BMP files left in `folder` by runs that have ended, and the
// other files named after a run ("pan" + process id + "_", as the full-size
// copies are) whose process no longer runs: a file whose name carries the
// process id of another running program stays. Returns the number of files
// deleted.
int cleanUpTempDir(const std::wstring& folder);

// Deletes the hidden fresh files of saves (".orx-<pid>-<hex>.part") that
// killed processes left in the folders the settings record keeps as save
// folders: projects, images, layers, viewer packages, projections, and the
// import folder when it is the export folder. Files of running processes
// stay, and no other folder is looked at. Returns the number deleted.
int cleanUpSaveLeftovers(const orx::_CONFIG& cfg);

// Each run keeps its files in a folder of its own inside the temporary folder
// ("run-<pid>-XXXXXX"), locked (flock) for as long as the run lives, so that
// a later start can tell the folder of a run that ended without its clean-up
// (SIGKILL, a crash, a power cut) from that of a live one, whatever became of
// its process id since. Folders are only ever removed by whoever holds their
// lock, and the removal follows no link.

// This run's folder inside `tempFolder` (TempRoot + TempSub), made and locked
// at the first call for that folder: its name with a trailing "/", empty when
// it cannot be made.
std::wstring claimRunFolder(const std::wstring& tempFolder);
// The name (trailing "/") of the folder this run claimed in `tempFolder`, or
// empty when it claimed none there.
std::wstring runFolderIn(const std::wstring& tempFolder);
// Deletes the run folders in `tempFolder` of runs that have ended: real
// folders owned by this user whose lock is free. Returns the number deleted.
int removeEndedRunFolders(const std::wstring& tempFolder);
// Deletes the folders this run claimed, with what they hold: at its end.
void releaseRunFolders();
// Makes SIGINT, SIGTERM and SIGHUP delete this run's folders before the
// program ends (with 128 + the signal), as they would otherwise be left.
void releaseRunFoldersOnSignals();

// The process id in a temporary file name ("pan" + hexadecimal id + "_"),
// or -1 when the name carries none.
long long processIdOfTempName(const std::wstring& fileName);
