#pragma once
// The modal boxes themselves, shown unconditionally. Only ShellMessageBox
// and its tests call these.

#include <QString>

class QWidget;

namespace shell_detail {

int execCriticalBox(QWidget* parent, const QString& text, const QString& title);
int execQuestionBox(QWidget* parent, const QString& text, const QString& title);
int execWarningBox(QWidget* parent, const QString& text, const QString& title);
int execQuestionCancelBox(QWidget* parent, const QString& text, const QString& title);
int execInformationBox(QWidget* parent, const QString& text, const QString& title);

} // namespace shell_detail
