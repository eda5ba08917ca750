/*
 * Makes the small embossed copies on which neighbouring images are compared, and rates their
 * colour spread to choose the detailed comparison.
 */
#include "core/registration/single_row/detail/reduced_pair.h"

#include <new>

namespace orx::srdetail {

// minSize must be above 0, or the loop never ends. For m = 1000 and minSize = 128, m goes 500, 250
// and stops before 125, so f is 4.
int reductionFactor(int m, int minSize)
{
    int f = 1;
    while (m / 2 >= minSize) {
        f *= 2;
        m /= 2;
    }
    return f;
}

double colourSpread(const PanoImage& img)
{
    return img.hist.channel[0].sd + img.hist.channel[1].sd + img.hist.channel[2].sd;
}

bool reducedEmbossedPair(PanoImage* a, PanoImage* b, int f, double detailThreshold, std::unique_ptr<PanoImage>& ra,
                         std::unique_ptr<PanoImage>& rb, bool& detailed)
{
    try {
        ra.reset(a->scale(f, true, false));
        rb.reset(b->scale(f, true, false));
        if (!ra || !rb) {
            ra.reset();
            rb.reset();
            return false;
        }
        // The spread must be read before emboss changes the pixels.
        ra->do_histogram(nullptr);
        rb->do_histogram(nullptr);
        detailed = colourSpread(*ra) + colourSpread(*rb) > detailThreshold;
        ra->emboss();
        rb->emboss();
    } catch (const std::bad_alloc&) {
        ra.reset();
        rb.reset();
        return false;
    }
    return true;
}

} // namespace orx::srdetail
