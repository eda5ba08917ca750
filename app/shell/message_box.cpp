/*
 * Answers each request for a message box in up to three steps: the responder decides if one is
 * set, a fixed button code is returned if no box can be shown, and otherwise a shell_detail
 * function runs a modal QMessageBox. The public functions take the text before the title, whereas
 * QMessageBox wants the title first, so the shell_detail functions swap the two. The responder is
 * static state shared by all five kinds and is not locked.
 */
#include "app/shell/message_box.h"

#include "app/shell/detail/modal_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

ShellMessageBox::Responder& responder()
{
    // Built at first use, so it does not depend on the initialisation order of other files.
    static ShellMessageBox::Responder r;
    return r;
}

// A modal box on a platform without a screen would wait for ever.
bool canShowBoxes()
{
    // The cast gives null both without an application object and for a plain QCoreApplication,
    // which has no widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

namespace shell_detail {

int execCriticalBox(QWidget* parent, const QString& text, const QString& title)
{
    return QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

int execQuestionBox(QWidget* parent, const QString& text, const QString& title)
{
    // Yes is the default button, so Enter accepts; the answer without a screen is No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

int execWarningBox(QWidget* parent, const QString& text, const QString& title)
{
    return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

int execQuestionCancelBox(QWidget* parent, const QString& text, const QString& title)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::Yes);
}

int execInformationBox(QWidget* parent, const QString& text, const QString& title)
{
    return QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

} // namespace shell_detail

void ShellMessageBox::setResponder(Responder r)
{
    // An empty function removes the responder and brings the real boxes back.
    responder() = std::move(r);
}

int ShellMessageBox::critical(QWidget* parent, const QString& text, const QString& title)
{
    // Asked before the platform test, so a responder also answers in offscreen runs.
    if (responder())
        return responder()(Critical, parent, text, title);
    if (!canShowBoxes())
        return QMessageBox::Ok;
    return shell_detail::execCriticalBox(parent, text, title);
}

int ShellMessageBox::question(QWidget* parent, const QString& text, const QString& title)
{
    if (responder())
        return responder()(Question, parent, text, title);
    // Not the box's default Yes: a run without a user must not agree to a question nobody saw.
    if (!canShowBoxes())
        return QMessageBox::No;
    return shell_detail::execQuestionBox(parent, text, title);
}

int ShellMessageBox::warning(QWidget* parent, const QString& text, const QString& title)
{
    if (responder())
        return responder()(Warning, parent, text, title);
    if (!canShowBoxes())
        return QMessageBox::No;
    return shell_detail::execWarningBox(parent, text, title);
}

int ShellMessageBox::questionCancel(QWidget* parent, const QString& text, const QString& title)
{
    if (responder())
        return responder()(QuestionCancel, parent, text, title);
    if (!canShowBoxes())
        return QMessageBox::No;
    return shell_detail::execQuestionCancelBox(parent, text, title);
}

int ShellMessageBox::information(QWidget* parent, const QString& text, const QString& title)
{
    if (responder())
        return responder()(Information, parent, text, title);
    if (!canShowBoxes())
        return QMessageBox::Ok;
    return shell_detail::execInformationBox(parent, text, title);
}
