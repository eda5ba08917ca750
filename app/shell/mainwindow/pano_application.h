#pragma once
// The application object: a QApplication that turns the desktop's
// file-open requests into OpenProjectEvent posts to the main window.

#include <QApplication>

class PanoApplication : public QApplication {
public:
    PanoApplication(int& argc, char** argv);

    // QEvent::FileOpen: clears the main window's start-up flag and posts an
    // OpenProjectEvent with the path to it; accepted also without a window.
    bool event(QEvent* e) override;
};
