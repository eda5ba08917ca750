#pragma once
// The program's folders, set once at start-up by initPaths(). Wide strings
// with native separators, each ending in "/". GUI thread only.

#include <string>

extern std::wstring ExeDir;      // the folder of the executable
extern std::wstring AppDataDir;  // the per-user folder ".../Orravix2/"
extern std::string AppDataDirC;  // AppDataDir in UTF-8
extern std::wstring OwnFilesDir; // the user's home folder

// Fills the four folders and the projection save folder of `config`, and
// creates the per-user folder (a failure is not reported). Needs the
// application object.
void initPaths();

// The user's configuration folder, in which the per-user folder lies.
std::wstring getAppDataPath();
// The user's home folder, native separators, no trailing "/".
std::wstring getOwnFilesPath();
