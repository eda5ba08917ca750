#pragma once
// The program's start-up and shut-down around the event loop.
//
// Start-up, in order: user-interface language, application object, plug-in
// path (the program folder is added to the toolkit's own), folders, host
// callback table, colour management, worker pool, alignment settings, the
// core's static tables, camera database, the two translation catalogues,
// main window, first show, command line, start-up event, event loop.
// Shut-down after the loop: camera database, disk-streamed store, worker
// pool, colour management, then the main window, the translators and the
// application object.

#include <QStringList>

class OrravixQT;
struct CommandLinePlan;

// Runs the whole program; returns the exit code (not 0 when a start-up step
// failed: no temporary folder, no image formats).
int orravixMain(int argc, char** argv);

// The command line: opens the projects, or creates one project window and
// loads the images into it. Clears `startingUp` when it provided work.
// `args` excludes the program path.
void runCommandLine(OrravixQT& window, const QStringList& args);
void runCommandLinePlan(OrravixQT& window, CommandLinePlan& plan);
