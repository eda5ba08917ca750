#pragma once
// The message boxes behind the host's error and question slots.
//
// Both take the text first and the title second. A responder, when set,
// answers in place of the user and no box is shown (tests, scripted runs).
// Without a responder, on a platform that cannot show windows (offscreen,
// minimal) or without an application object, no box is shown either and
// the answer is the one of closing the box: OK for errors, No for questions.

#include <QString>

#include <functional>

class QWidget;

class ShellMessageBox {
public:
    enum Kind { Critical, Question, Warning, QuestionCancel, Information };
    // Returns the button code the box would have returned.
    using Responder = std::function<int(Kind kind, QWidget* parent, const QString& text, const QString& title)>;

    static void setResponder(Responder responder);

    // Critical box with OK (default OK); returns the button pressed (1024 for OK).
    static int critical(QWidget* parent, const QString& text, const QString& title);
    // Question box with Yes and No (default Yes); 16384 for Yes, 65536 for No.
    static int question(QWidget* parent, const QString& text, const QString& title);
    // Warning box with Yes and No (default Yes); the program's "Hinweis" questions.
    static int warning(QWidget* parent, const QString& text, const QString& title);
    // Question box with Yes, No and Cancel (default Yes); 4194304 for Cancel.
    // Without a screen the answer is No, as for the plain question, so that
    // a run without a user can always close its windows.
    static int questionCancel(QWidget* parent, const QString& text, const QString& title);
    // Information box with OK; 1024 for OK.
    static int information(QWidget* parent, const QString& text, const QString& title);
};
