#pragma once
// Links of a pair graph that disagree with the others. Every pair's own
// camera rotation is fitted to its inliers' rays (Horn 1987, unit
// quaternions); the strongest links form a spanning tree (Kruskal, most
// inliers first, then most candidates), and every other link is compared
// with the rotation composed along the tree between its two images. A link
// built on repeated structure or a moving object fits its own points well
// but turns its cameras by a different angle than the chain of sound links.

#include "core/detection/control_points.h"

#include <vector>

namespace orx::OxRegistration {

// Rotation between the cameras of two images, from image A's rays to image
// B's, fitted to the pair's inliers; rays from pixel positions about each
// image's centre at its focal distance (pixels). Row-major 3 x 3. False with
// fewer than 3 inliers or a focal distance that is not positive.
bool pairRotation(const OxMatching::MatchingImgPair& pair, double focalA, double focalB, double R[9]);

struct LinkDisagreement {
    size_t pair;     // index into the list given
    double degrees;  // angle between the pair's own rotation and the tree's
    int treeLinks;   // links on the tree's path between the pair's images
};

// The links outside the spanning tree, each with its disagreement, in list
// order. `focal` holds the focal distance (pixels) of every image index the
// pairs name; null pairs and pairs naming other indices take no part.
// Removing any subset of the links returned keeps the images connected.
std::vector<LinkDisagreement> linkDisagreements(const std::vector<OxMatching::MatchingImgPair*>& pairs,
                                                const std::vector<double>& focal);

// The focal distance, as a multiple of every image's width, at which the
// pairs' own rotations fit their points best: the smallest mean of the
// squared residuals (pixels of image B, each capped at `capPixels` so that
// stray points weigh little), searched between `lo` and `hi` on a ratio
// scale. A rough figure (a few percent for a ring of wide photographs, more
// for narrow ones), good enough to tell a wrong link by a large turn.
// 0 without a usable pair. `imageCount` bounds the indices the pairs name.
double pairFitFocalFactor(const std::vector<OxMatching::MatchingImgPair*>& pairs, int imageCount, double lo,
                          double hi, double capPixels);

// How much one image's focal distance must change for the pair's own
// rotation to fit its points: with image A at `focalA` and B at `focalB`
// (pixels), the factor for B (for A when `scaleA`) between `lo` and `hi`
// with the least RMS of the residuals (pixels of the scaled image), which
// goes to `rmsPixels`. 0 with fewer than 4 inliers or no usable focal.
double pairFocalScale(const OxMatching::MatchingImgPair& pair, double focalA, double focalB, bool scaleA, double lo,
                      double hi, double* rmsPixels);

// Photographs taken at more than one zoom. A pair whose own rotation fits
// its points (to `fitPixels`) only once one image's focal distance changes
// by more than `minChange` (as a share), and fits at least twice as badly
// without, links two zoom groups; every other pair (with `minPoints` points
// or not) joins its two images into one group. Returns each image's focal
// factor against the largest group: each further group from one next to it,
// over the median of its at least `minPairs` linking pairs; the groups are
// found again under the factors so far (a pair judged with one image at a
// wrong focal length fits at no factor) until no further group shows.
// `groups` receives each image's group at the end (-1 for images no pair
// names). Empty when all images are one group or no factor results.
// `focal` holds the focal distance of every image index the pairs name
// (pixels).
struct ZoomRules {
    int minPoints = 10;
    int minPairs = 2;
    double minChange = 0.15;
    double fitPixels = 2.0;
    double low = 0.35, high = 2.8;
};
std::vector<double> zoomFactors(const std::vector<OxMatching::MatchingImgPair*>& pairs, const std::vector<double>& focal,
                                const ZoomRules& rules, std::vector<int>* groups);

} // namespace orx::OxRegistration
