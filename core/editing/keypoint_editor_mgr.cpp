/*
 * Works on a list of pair objects that the model owns: the constructor fills it through copyPairs,
 * queries and edits index straight into it, and the destructor frees it. Adding a point goes
 * through addEdge, so a point can bring its pair into being. Edits that change a pair's points
 * reset its rmsError to -1.0, because the stored figure no longer describes them. Erasing a pair
 * shifts the edges behind it, so edge numbers must be fetched again after a removal.
 */
#include "core/editing/keypoint_editor_mgr.h"

#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/registration/image_distortion.h"
#include "core/sourceimage/pano_image.h"

namespace orx {

namespace {

int lensModeOf(const BaseImage* img)
{
    // An image without a distortion model counts as lens type 0; the coefficients and shifts the
    // getter also delivers are discarded.
    if (!img->distortion)
        return 0;
    double a, b, c, d;
    _tpointd s1, s2;
    int type = 0;
    img->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
    return type;
}

} // namespace

KeypointEditorMgr::KeypointEditorMgr(PanoramaMultiRow* doc) : document(doc)
{
    if (doc && doc->getPairsList())
        copyPairs(doc->getPairsList(), &pairs);
    modified = false;
}

KeypointEditorMgr::~KeypointEditorMgr() { clearList(&pairs); }

void KeypointEditorMgr::clearList(std::vector<OxMatching::MatchingImgPair*>* list)
{
    // The vector holds raw pointers, so clearing it alone would leak the pairs.
    for (OxMatching::MatchingImgPair* p : *list)
        delete p;
    list->clear();
}

void KeypointEditorMgr::copyPairs(std::vector<OxMatching::MatchingImgPair*>* src,
                                  std::vector<OxMatching::MatchingImgPair*>* dst)
{
    // Copying a list onto itself must stop here, because clearList would free the pairs before
    // they are read.
    if (!src || !dst || src == dst)
        return;
    clearList(dst);
    // Null entries are dropped, so the methods that index the copy can dereference without a test;
    // dst may end up shorter than src.
    for (const OxMatching::MatchingImgPair* p : *src)
        if (p)
            dst->push_back(new OxMatching::MatchingImgPair(p));
    // Runs for either direction of the copy, into this model or back to the document.
    if (document && document->imageMatch())
        document->imageMatch()->createSets();
}

void KeypointEditorMgr::getEdgeInfo(_kp_edge_info* info) const
{
    // The caller fills in info->edge first; it is used as an index without a range check.
    const OxMatching::MatchingImgPair* p = pairs[size_t(info->edge)];
    info->imgA = p->imgA;
    info->imgB = p->imgB;
    info->count = p->inlierCount;
    info->error = p->rmsError;
    // Borrowed pointer: it dangles once the pair is removed or the list is replaced.
    info->pair = pairs[size_t(info->edge)];
}

int KeypointEditorMgr::numKeypoints(int edge) const
{
    return edge < 0 || edge >= numEdges() ? 0 : pairs[size_t(edge)]->inlierCount;
}

void KeypointEditorMgr::getKeypointInfo(_kp_key_info* info) const
{
    const OxMatching::_ControlPointPair& c = pairs[size_t(info->edge)]->inliers[info->point];
    info->xA = c.xA;
    info->yA = c.yA;
    info->xB = c.xB;
    info->yB = c.yB;
    info->error = c.error;
    // Bit 0 of flags is focus and bit 1 is selection, so flags 3 means both.
    info->focused = (c.flags & 1) ? 1 : 0;
    info->selected = (c.flags & 2) ? 1 : 0;
}

void KeypointEditorMgr::setKeypointPosition(_kp_key_info* info)
{
    OxMatching::MatchingImgPair* p = pairs[size_t(info->edge)];
    OxMatching::_ControlPointPair& c = p->inliers[info->point];
    c.xA = info->xA;
    c.yA = info->yA;
    c.xB = info->xB;
    c.yB = info->yB;
    c.error = info->error;
    p->rmsError = -1.0;
    modified = true;
}

void KeypointEditorMgr::setKeypointSelected(_kp_key_info* info)
{
    uint8_t& f = pairs[size_t(info->edge)]->inliers[info->point].flags;
    // Touches bit 1 alone, so focus survives: flags 3 with selected 0 becomes 1.
    f = uint8_t(info->selected ? (f | 2) : (f & ~2));
}

void KeypointEditorMgr::setKeypointFocused(_kp_key_info* info)
{
    OxMatching::MatchingImgPair* p = pairs[size_t(info->edge)];
    // At most this one point of the pair keeps the focus bit when focus is given; points of other
    // pairs are not touched.
    if (info->focused)
        for (int i = 0; i < p->inlierCount; ++i)
            if (i != info->point)
                p->inliers[i].flags &= uint8_t(~1);
    uint8_t& f = p->inliers[info->point].flags;
    f = uint8_t(info->focused ? (f | 1) : (f & ~1));
}

int KeypointEditorMgr::addEdge(_kp_edge_info* info)
{
    const int a = info->imgA, b = info->imgB;
    // A match in swapped order counts too, so the returned pair's imgA may be the caller's imgB.
    for (int i = numEdges() - 1; i >= 0; --i) {
        const OxMatching::MatchingImgPair* p = pairs[size_t(i)];
        if ((p->imgA == a && p->imgB == b) || (p->imgA == b && p->imgB == a))
            return i;
    }
    PanoImage* wa = document->image(a);
    PanoImage* wb = document->image(b);
    const bool full = document->fullsizeImageCount() > 0;
    // The full-size image supplies the dimensions when it is present, otherwise the working image
    // does; field of view and lens come from the working image in both cases.
    PanoImage* sa = full && document->fullsizeImage(a) ? document->fullsizeImage(a) : wa;
    PanoImage* sb = full && document->fullsizeImage(b) ? document->fullsizeImage(b) : wb;
    const double dA = BaseImage::planeDistance(sa->width, wa->orientation.hfov, lensModeOf(wa));
    const double dB = BaseImage::planeDistance(sb->width, wb->orientation.hfov, lensModeOf(wb));
    const OxRegistration::ImageDistortion* lensA = wa->hasDistortion ? wa->distortion : nullptr;
    const OxRegistration::ImageDistortion* lensB = wb->hasDistortion ? wb->distortion : nullptr;
    if (!lensA || !lensB)
        lensA = lensB = nullptr; // the pair keeps both lens models or neither
    pairs.push_back(new OxMatching::MatchingImgPair(document->matchingImages(), a, b, tpoint{sa->width, sa->height},
                                                    tpoint{sb->width, sb->height}, dA, dB, lensA, lensB));
    modified = true;
    return numEdges() - 1;
}

int KeypointEditorMgr::removeEdgeIdx(_kp_edge_info* info)
{
    if (info->edge < 0 || info->edge >= numEdges())
        return 0;
    // erase drops just the pointer, so the pair is deleted first. Removing edge 2 turns the old
    // edge 3 into edge 2.
    delete pairs[size_t(info->edge)];
    pairs.erase(pairs.begin() + info->edge);
    modified = true;
    return 1;
}

int KeypointEditorMgr::addKeypoint(_kp_key_info* info, bool selected, bool focused)
{
    _kp_edge_info e;
    e.imgA = info->imgA;
    e.imgB = info->imgB;
    const int edge = addEdge(&e);
    OxMatching::MatchingImgPair* p = pairs[size_t(edge)];
    p->rmsError = -1.0;
    modified = true;
    // addEdge may have found the pair stored the other way round. With a stored pair (2, 5) and
    // info naming 5 as imgA, the two positions are swapped so that the point of image 2 comes
    // first.
    if (info->imgA == p->imgA)
        p->addInlier(info->xA, info->yA, info->xB, info->yB, selected, focused);
    else
        p->addInlier(info->xB, info->yB, info->xA, info->yA, selected, focused);
    return edge;
}

int KeypointEditorMgr::removeKeypoint(_kp_key_info* info)
{
    OxMatching::MatchingImgPair* p = pairs[size_t(info->edge)];
    // The pair stays listed even if this was its last point; removeInsufficientEdges clears out
    // such pairs.
    p->deleteInlier(info->point);
    p->rmsError = -1.0;
    modified = true;
    return 1;
}

int KeypointEditorMgr::removeInsufficientEdges()
{
    int removed = 0;
    // Walks backwards so that erasing an entry does not shift the ones still to be visited.
    for (int i = numEdges() - 1; i >= 0; --i) {
        OxMatching::MatchingImgPair* p = pairs[size_t(i)];
        if (p->inlierCount < 1 || p->imgA == p->imgB) {
            delete p;
            pairs.erase(pairs.begin() + i);
            modified = true;
            ++removed;
        }
    }
    return removed;
}

} // namespace orx
