// The main window's two recurring questions: may a rendered panorama be
// thrown away, and may images of unequal focal length be stitched.

#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/sourceimage/pano_image.h"

#include <QMessageBox>

// Names only what would really be lost: hotspots, post-processing, both or neither, each as a
// whole sentence so that it can be translated as one piece.
QString OrravixQT::discardWarningText(int status, bool hotspots, bool postProcessed)
{
    // Below status 12 the two flags are ignored: status 11 with hotspots still gives the short
    // text, status 12 the one that mentions them.
    if (status < 12 || (!hotspots && !postProcessed))
        return tr("Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!\nFortfahren?");
    if (hotspots && postProcessed)
        return tr("Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!\nEingefügte "
                  "Hotspots und Nachbearbeitungen gehen verloren.\nFortfahren?");
    if (postProcessed)
        return tr("Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!\n"
                  "Nachbearbeitungen gehen verloren.\nFortfahren?");
    return tr("Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!\nEingefügte "
              "Hotspots gehen verloren.\nFortfahren?");
}

// The result is inverted against the question: true means the user did not agree and the caller
// must stop. The box appears whatever the status, so callers decide when to ask.
bool OrravixQT::DiscardWarning(orx::PanoramaBase* doc)
{
    // A null document counts as status 0 without hotspots or edits and gets the short text.
    const int status = doc ? doc->getStatus() : 0;
    const bool hotspots = doc && doc->hotspots() && doc->hotspots()->size() > 0;
    const orx::PanoImage* result = doc ? doc->resultImage() : nullptr;
    // An entry in the result image's history is what counts as post-processing.
    const bool postProcessed = result && !result->history.empty();
    const QString text = discardWarningText(status, hotspots, postProcessed);
    // Anything but Yes (also closing the box) stops the caller.
    return ShellMessageBox::warning(this, text, tr("Hinweis")) != QMessageBox::Yes;
}

// True means go on. That is also the answer when there is nothing to check, such as no window or a
// document of another type.
bool OrravixQT::EqualFocalLengthCheck(MDIChildWin* win)
{
    auto* wrapped = win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
    orx::PanoramaBase* doc = wrapped ? wrapped->panorama() : nullptr;
    // Evaluated left to right: the comparison of the focal lengths runs last, and not at all in
    // mode 1 or once the user has accepted.
    if (!doc || doc->getPanoMode() == 1 || doc->config()->unequalFocalAccepted || doc->checkForEqualFocalLengths())
        return true;
    const QString text = tr("Die Bilder wurden offenbar mit unterschiedlicher Brennweite aufgenommen.\n"
                            "Orravix erwartet, dass alle Bilder mit gleicher Brennweite aufgenommen wurden,\n"
                            "ansonsten kann es zu Problemen beim Zusammenfügen kommen.\nFortfahren?");
    // A refusal stores nothing, so the next attempt asks again.
    if (ShellMessageBox::warning(this, text, tr("Hinweis")) != QMessageBox::Yes)
        return false;
    // Asked once per document: the switch lives in its settings block.
    doc->config()->unequalFocalAccepted = true;
    return true;
}
