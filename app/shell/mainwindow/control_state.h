#pragma once
// The control state of the main window: which menu entries, toolbar
// buttons and boxes are usable for the active project window. ControlRules
// holds the rules; it sees the main window only through ControlHost, the
// controls it sets and the few questions it asks, so that the rules and the
// window they serve do not include each other. GUI thread only.

#include "ui_orravixqt.h"

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QObject;
class QSignalMapper;
class QWidget;

// What the control rules need of the main window. The main window owns the
// controls (Qt parents them); pointers stay null until its toolbars exist,
// and the rules do nothing before then.
class ControlHost {
public:
    Ui_OrravixQTClass ui;
    QMdiArea* mdiArea = nullptr;
    QSignalMapper* windowMapper = nullptr;
    QComboBox* taskBox = nullptr;
    QLabel* taskLabel = nullptr;
    QComboBox* viewBox = nullptr;
    QLabel* viewLabel = nullptr;
    // The project window the rules last ran for; compared only as an
    // address, since it may have been closed since.
    QWidget* lastControlledWindow = nullptr;
    QWidget* panoImportDialog = nullptr;
    bool closing = false;
    QAction* inputImagesAction = nullptr;
    QAction* stitchAction = nullptr;
    QAction* saveAction = nullptr;
    QMenu* stitchPopup = nullptr;

    // The active project window, null when there is none.
    virtual QWidget* activeProjectWindow() const = 0;
    // The project window that `o` still is, null when it is gone.
    virtual QWidget* liveProjectWindow(const QObject* o) const = 0;
    // Runs the rules that a project window of another kind than MDIChildWin
    // brings; called only while the shell services bind such rules.
    virtual void runForeignRules(QWidget* window) = 0;
    // Asks for the overview thumbnail to follow the active window, later.
    virtual void postOverviewRefresh() = 0;

protected:
    ~ControlHost() = default;
};

// The rules: recomputed by updateControls after every change and by each
// menu just before it opens; switching all of it off while a job owns a
// project window (disableAll) and on again afterwards (enableAll).
class ControlRules {
public:
    explicit ControlRules(ControlHost& host) : host(host), ui(host.ui) {}

    void updateControls();
    void disableAll();
    void enableAll();
    void updateActionsBarText(bool allOff, int status);
    static void setTBTextVisible(QAction* action, bool visible);
    static bool printerExists();
    void stitchPartialTexts(int panoMode);

    // Each menu's rules, run before it opens.
    void menuFile();
    void menuView();
    void menuInputImages();
    void menuPanorama();
    void menuWindow();
    void menuBearbeiten();
    void stitchPopup();
    void savePopup();

private:
    // Gives the keyboard focus to `active` unless it holds it already.
    void focusActiveWindow(QWidget* active);

    ControlHost& host;
    Ui_OrravixQTClass& ui;
};
