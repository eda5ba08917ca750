/*
 * Turns the argument list into a plan and opens none of the projects or images itself. The first
 * argument decides between project and image mode; in image mode one loop collects paths and
 * options, and an argument file swaps the list under the loop and restarts it. split_args supplies
 * the words of such a file, and taskIndexForTask translates the resulting task for the task box.
 */
#include "app/shell/command_line.h"

#include "core/project/project_file.h"
#include "io/image_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

void split_args(QString text, QStringList& list)
{
    qsizetype s = 0;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (c == QLatin1Char(' ') && i != s && !inQuotes) {
            // A blank right at a word's start does not end a word. In `a  "b c"` the first blank
            // cuts off `a`, the second stays at the front of the next word, and the quoted one is
            // skipped; the cleaning below leaves `b c`.
            list.append(text.mid(s, i - s));
            s = i + 1;
        }
    }
    list.append(text.mid(s));

    // Runs backwards so that removing an entry does not shift those still to be visited.
    for (qsizetype k = list.size() - 1; k >= 0; --k) {
        QString entry = list.at(k).trimmed();
        if (entry.startsWith(QLatin1Char('"')))
            entry = entry.mid(1, entry.size() - 2);
        if (entry.isEmpty())
            list.removeAt(k);
        else
            list[k] = entry;
    }
}

bool isProjectFile(const QString& path)
{
    return orx::ProjectFile::isProject(path.toUtf8().constData());
}

namespace {

// The identity of an argument file, so that one spelt differently is still
// recognised as already expanded.
QString fileIdentity(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist, so the absolute path stands in.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

CommandLinePlan parseCommandLine(QStringList args, const std::function<bool(const QString&)>& isProject)
{
    CommandLinePlan plan;
    if (args.isEmpty())
        return plan;

    const QString first = QString::fromUtf8(args.first().toUtf8());
    if (isProject ? isProject(first) : isProjectFile(first)) {
        plan.mode = CommandLinePlan::Projects;
        plan.projects = args;
        return plan;
    }

    plan.mode = CommandLinePlan::Images;
    QSet<QString> expanded;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (!arg.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            // Tested before the path is added, so only the first image sets the import folder.
            if (plan.images.empty())
                plan.importDir = ExtractFilePath(arg.toStdWString());
            plan.images.push_back(arg.toUtf8().toStdString());
        } else if (arg.size() > 2 && arg.at(1) == QLatin1Char('m')) {
            // Only the third character counts. An unknown letter leaves the task alone, and a
            // later option overrides an earlier one.
            const QChar letter = arg.at(2);
            if (letter == QLatin1Char('s'))
                plan.task = kTaskSingleRow;
            else if (letter == QLatin1Char('m'))
                plan.task = kTaskNone;
            else if (letter == QLatin1Char('d'))
                plan.task = kTaskDocument;
        } else if (arg.size() == 2 && arg.at(1) == QLatin1Char('P') && i + 1 < args.size()) {
            const QString fileName = args.at(i + 1);
            const QString id = fileIdentity(fileName);
            if (expanded.contains(id)) {
                ++i; // already expanded once: the option and its file are dropped
                continue;
            }
            QFile file(fileName);
            if (!file.open(QIODevice::ReadOnly))
                continue; // the file name is read as the next argument
            // Recorded only once the file is open, so a failed attempt does not mark it as
            // expanded.
            expanded.insert(id);
            QStringList replacement;
            if (file.size() > 0)
                split_args(QString::fromUtf8(file.readAll()), replacement);
            file.close();
            // Results gathered so far stay, but the rest of the old list is gone: for `a.jpg -P
            // list.txt b.jpg`, a.jpg is kept, the words of list.txt follow and b.jpg is never
            // read. An empty file ends the loop.
            args = replacement;
            i = -1; // restart at the first entry of the new list
        }
    }
    return plan;
}

int taskIndexForTask(int task)
{
    // "-md" asks for the document task, which is index 1 of the task box.
    switch (task) {
    case kTaskSingleRow: return 0;
    case kTaskDocument: return 1;
    default: return -1;
    }
}
