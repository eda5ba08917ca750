/*
 * Brings the toolbox in line with the current document: it works out whether a step lies before
 * and after the current one, sets the two navigation buttons, and hands the rest to the refresh
 * method of the active edit mode. Without a target nothing is touched. The updating flag stays
 * true for the whole run, including the nested refresh calls.
 */
#include "app/toolbox/toolbox_dialog.h"

#include "app/shell/dpi_scale.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"

namespace {

// Clears the guard on every way out of the refresh.
struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
};

} // namespace

void ToolboxDialog::FormUpdate()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    Guard guard(updating);
    orx::PanoramaBase* doc = t.doc;
    const int P = doc->getPanoMode();
    int N = doc->imageCount();
    if (auto* mr = dynamic_cast<orx::PanoramaMultiRow*>(doc))
        N = int(mr->getConnectedImages()->size());
    const int i = doc->currentIndex();
    const int editMode = doc->editMode();
    // The last step: over images (exposure, multi-row alignment) and layers
    // the last item is N - 1, over overlaps N - 2.
    int last = N - 2;
    if (editMode == 5 || (editMode == 3 && P == orx::kPanoMultiRow))
        last = N - 1;
    else if (editMode == 12)
        last = (doc->layers() ? int(doc->layers()->getImageList()->size()) : 0) - 1;
    prevButton->setEnabled(i > 0);
    // With five images and an overlap mode, last is 3, so Next works for i = 0 to 2; an index of
    // -1 disables both buttons.
    nextButton->setEnabled(i >= 0 && i < last);
    const double s = getDpiScale(this);
    switch (editMode) {
    case 2: focalRefresh(t, s); break;
    case 3: alignRefresh(t); break;
    case 4: detailsRefresh(t); break;
    case 5: exposureRefresh(t); break;
    case 6: blendRefresh(t); break;
    case 7: renderRefresh(t, s); break;
    case 9: hotspotsRefresh(t); break;
    case 11: horizonRefresh(); break;
    case 12: graphicsRefresh(t); break;
    default: break;
    }
}
