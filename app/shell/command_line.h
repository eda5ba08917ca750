#pragma once
// The program's command line.
//
// If the first argument is a project file, every argument is
// opened as a project. Otherwise arguments not beginning with "-" are image
// files for one new project; "-m" followed by a letter chooses the task
// ("s" single-row, "d" document, "m" none); "-P file" replaces the argument
// list by the words of a UTF-8 argument file. Each argument file is expanded
// at most once, so files that name themselves or each other cannot loop.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Tasks a command line can ask for.
inline constexpr int kTaskSingleRow = 0;
inline constexpr int kTaskDocument = 1;
inline constexpr int kTaskNone = 3;

struct CommandLinePlan {
    enum Mode { Nothing, Projects, Images };
    Mode mode = Nothing;
    QStringList projects;             // Projects: every argument, in order
    std::vector<std::string> images;  // Images: UTF-8 paths, in order
    int task = kTaskSingleRow;        // Images: the task option's choice
    // Images: the folder of the first image (native separators, trailing
    // "/", empty for a bare file name); becomes the import folder.
    std::optional<std::wstring> importDir;
};

// Appends the blank-separated words of `text` to `list` (double quotes keep
// blanks inside a word), then cleans the whole list: entries are trimmed, a
// leading quote drops the first and the last character, empty entries go.
void split_args(QString text, QStringList& list);

// True when the file is a project the program reads (orx::ProjectFile::isProject).
bool isProjectFile(const QString& path);

// `args` without the program path. `isProject` decides project mode from
// the first argument (defaults to isProjectFile).
CommandLinePlan parseCommandLine(QStringList args,
                                 const std::function<bool(const QString&)>& isProject = {});

// The task-box index a task selects, or -1 for none.
int taskIndexForTask(int task);
