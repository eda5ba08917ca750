#pragma once
// The help panel's texts by workflow step, view and edit mode. Private to
// core/preview.

#include <QString>

namespace orx {
class PanoramaBase;
}

namespace orx::detail {

// What the texts depend on, read from the document.
struct HelpState {
    enum Kind { None, MultiRow, Document, SingleRow };
    Kind kind = None;
    int status = 0;
    int view = 0;     // multi-row: 0 thumbnails, 1 3D, 2 2D
    int mode = 0;     // edit mode
    int panoMode = 0; // 2 one-shot panorama
    bool imported = false;

    static HelpState of(PanoramaBase* pano);
    bool beforeStitch() const { return status <= 1; }
    bool inWork() const { return status >= 2 && status <= 11; }
    bool rendered() const { return status >= 12; }
};

// Translated; empty where the state has no text.
QString headlineText(const HelpState& s);
QString infoText(const HelpState& s);
QString remarkText(const HelpState& s);
// The mouse picture belongs to the 3D and 2D views of a multi-row project in work.
bool illustrationShown(const HelpState& s);

// Built-in pictures: words with red in the lowest byte and alpha on top.
const unsigned* illustrationPixels(); // 64 x 64
const unsigned* unfoldIconPixels();   // 16 x 16, arrow to the lower left
const unsigned* foldIconPixels();     // 16 x 16, arrow to the upper right

} // namespace orx::detail
