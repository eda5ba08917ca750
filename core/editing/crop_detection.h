#pragma once
// Finds the circular picture area of circular-fisheye photographs (a bright
// disc on a black frame) and stores it as each image's crop circle: centre
// as fractions of width and height, radius as a fraction of half the
// shorter side; a negative radius means not set. Images of equal size are
// analysed together: their brightness is summed and thresholded, cleaned
// by morphological filters at no more than 256 pixels a side, and the
// circle is fitted by RANSAC over the centres of chord pairs (the crossing
// of two chords' perpendicular bisectors). Random draws use the C library
// generator with seeds taken from the data, so the same images give the
// same circle on every run. Static operations; GUI thread only.

#include <vector>

namespace orx {

class PanoImage;

// Two chords, their bisectors and the bisectors' crossing (-1, -1 rejected).
struct _crop_normal_pair {
    double mAx, mAy, nAx, nAy; // midpoint and normal of chord A
    double mBx, mBy, nBx, nBy; // the same of chord B
    double a1x, a1y, a2x, a2y; // chord A's ends
    double b1x, b1y, b2x, b2y; // chord B's ends
    double cx, cy;             // the crossing
};

class CropDetection {
public:
    // Gives every image without a circle a detected one, or the full-frame
    // circle when none is found; images that have one keep it.
    static void detectFisheyeCrop(std::vector<PanoImage*>* images);
    // One circle for images of the group's first image's size, given to the
    // unset ones; false when none was found at this brightness threshold.
    static bool detectFisheyeCropGroup(std::vector<PanoImage*>* group, int threshold);
    // The circle of a w x h mask (non-zero inside the picture) as fractions:
    // centre x / (w - 1), centre y / (h - 1), radius / (min(w, h) / 2).
    static bool analyzeCircularCrop(int w, int h, unsigned char* mask, double* cx, double* cy, double* r);
    // Consensus centre of the pairs' crossings; the inlier count (0 when
    // count < subsetSize), their indices in inliers (room for count).
    static int RansacFindCenter(int iterations, int subsetSize, double tolerance, _crop_normal_pair* pairs,
                                int count, double* cx, double* cy, int* inliers);
    // 5 x 5 minimum and maximum of blue, green and red, clipped at the borders,
    // on 8-bit four-channel images; the processing pads 16 black pixels.
    static void applyImageProcessing(PanoImage* image);
    static void applyMinimum(PanoImage* image);
    static void applyMaximum(PanoImage* image);
    // Centre (0.5, 0.5) and the radius through the corners: nothing is cut.
    static void setFullframeCrop(std::vector<PanoImage*>* images);
};

} // namespace orx
