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
class QLocale;
class QTranslator;
struct CommandLinePlan;

// Runs the whole program; returns the exit code (not 0 when a start-up step
// failed: no temporary folder, no image formats).
int orravixMain(int argc, char** argv);

// The command line: opens the projects, or creates one project window and
// loads the images into it. Clears `startingUp` when it provided work.
// `args` excludes the program path.
void runCommandLine(OrravixQT& window, const QStringList& args);
void runCommandLinePlan(OrravixQT& window, CommandLinePlan& plan);

// The locale of the toolkit's catalogue: the system's when the program's own
// texts are translated for it (or it is German), else German, the language
// of the program's source texts.
QLocale toolkitLocale(const QLocale& system, bool programTranslated);
// Loads the toolkit's own catalogue ("qt_" and the locale's name) for
// `locale`: from the program folder when one lies there, else from the
// toolkit's translations folder. False when neither has it.
bool loadToolkitCatalogue(QTranslator& translator, const QLocale& locale, const QString& programDir);
