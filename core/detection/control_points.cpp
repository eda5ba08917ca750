/*
 * Builds, edits, copies and stores the point pairs that link two images. Candidates come from the
 * neighbour links of the images' features or from a given list; inliers are added by hand,
 * thinned, or read from a stream. Each pair owns its two arrays and two lens copies, and the
 * counts, not the allocations, say how many entries are valid. write and the stream constructor
 * must agree field by field, because the records are stored as raw memory.
 */
#include "core/detection/control_points.h"

#include "core/detection/area_filtration.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace orx::OxMatching {

namespace {

// The block is little-endian; so is every platform this builds for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "matched-pairs block assumes little-endian");

template <typename T>
bool readValue(std::istream& in, T* v)
{
    in.read(reinterpret_cast<char*>(v), sizeof(T));
    return static_cast<bool>(in);
}

template <typename T>
void writeValue(std::ostream& out, const T& v)
{
    out.write(reinterpret_cast<const char*>(&v), sizeof(T));
}

// The copy is set to the pair's own image size, which may differ from the source's. The caller
// owns the result.
OxRegistration::ImageDistortion* copyLens(const OxRegistration::ImageDistortion* src, tpoint size)
{
    auto* lens = new OxRegistration::ImageDistortion(src);
    lens->updateImageSize(size.x, size.y);
    return lens;
}

} // namespace

// sizeA and sizeB must be set before this call. The old lenses are deleted first, so a and b must
// not be this pair's own. If either is null, the pair ends up with no lenses at all.
void MatchingImgPair::copyLenses(const Lens* a, const Lens* b)
{
    delete lensA;
    delete lensB;
    lensA = lensB = nullptr;
    if (a && b) {
        lensA = copyLens(a, sizeA);
        lensB = copyLens(b, sizeB);
    }
}

// Nulls the pointers so that it can run again, from init or the destructor. The counts are left
// alone, so a caller that goes on using the pair must reset them.
void MatchingImgPair::freeAll()
{
    delete[] candidates;
    delete[] inliers;
    delete lensA;
    delete lensB;
    candidates = inliers = nullptr;
    lensA = lensB = nullptr;
}

MatchingImgPair::MatchingImgPair(const std::vector<MatchingImage>*, int a, int b, tpoint sA, tpoint sB,
                                 double pA, double pB, const Lens* lA, const Lens* lB)
    : imgA(a), imgB(b), sizeA(sA), sizeB(sB), planeDistA(pA), planeDistB(pB)
{
    copyLenses(lA, lB);
}

MatchingImgPair::MatchingImgPair(const std::vector<MatchingImage>* images, int a, int b, tpoint sA, tpoint sB,
                                 double pA, double pB, int count, const Lens* lA, const Lens* lB, bool weak)
    : weak_(weak)
{
    init(images, a, b, sA, sB, pA, pB, count, lA, lB);
}

MatchingImgPair::MatchingImgPair(int a, int b, tpoint sA, tpoint sB, double pA, double pB,
                                 const std::vector<_ControlPointPair>& points, const Lens* lA, const Lens* lB)
    : imgA(a), imgB(b), sizeA(sA), sizeB(sB), planeDistA(pA), planeDistB(pB), rmsError(0.0)
{
    copyLenses(lA, lB);
    candidateCount = static_cast<int32_t>(points.size());
    // At least one element is allocated even for an empty list, so the pointer is not null.
    // inliers gets room for as many entries as there are candidates, while inlierCount stays 0.
    candidates = new _ControlPointPair[std::max(1, candidateCount)];
    inliers = new _ControlPointPair[std::max(1, candidateCount)];
    for (int i = 0; i < candidateCount; ++i) {
        candidates[i] = points[i];
        // Only the error and the marks are reset; positions, angles and weight stay as given.
        candidates[i].error = -1.0;
        candidates[i].flags = 0;
        candidates[i].hullMark = 0;
    }
}

MatchingImgPair::MatchingImgPair(const MatchingImgPair* o)
    : inSet(o->inSet), imgA(o->imgA), imgB(o->imgB), sizeA(o->sizeA), sizeB(o->sizeB), planeDistA(o->planeDistA),
      planeDistB(o->planeDistB), candidateCount(o->candidateCount), acceptedCount(o->acceptedCount),
      inlierCount(o->inlierCount), overlapCount(o->overlapCount), rmsError(o->rmsError), weak_(o->weak_)
{
    // The copied arrays hold exactly the counted entries, with no spare room, and stay null when
    // the count is 0. The constructors that build candidates allocate at least one element
    // instead.
    if (o->candidates && candidateCount > 0) {
        candidates = new _ControlPointPair[candidateCount];
        std::copy(o->candidates, o->candidates + candidateCount, candidates);
    }
    if (o->inliers && inlierCount > 0) {
        inliers = new _ControlPointPair[inlierCount];
        std::copy(o->inliers, o->inliers + inlierCount, inliers);
    }
    copyLenses(o->lensA, o->lensB);
}

MatchingImgPair::~MatchingImgPair() { freeAll(); }

void MatchingImgPair::init(const std::vector<MatchingImage>* images, int a, int b, tpoint sA, tpoint sB,
                           double pA, double pB, int count, const Lens* lA, const Lens* lB)
{
    const int n = images ? static_cast<int>(images->size()) : 0;
    // Checked before anything is freed, so a bad index leaves an existing pair unchanged. A null
    // list has size 0 and makes every index throw.
    if (a < 0 || b < 0 || a >= n || b >= n)
        throw std::out_of_range("image index outside the image list");
    freeAll();
    imgA = a;
    imgB = b;
    sizeA = sA;
    sizeB = sB;
    planeDistA = pA;
    planeDistB = pB;
    copyLenses(lA, lB);
    inSet = 0;
    candidateCount = std::max(0, count);
    candidates = new _ControlPointPair[std::max(1, candidateCount)];
    inliers = new _ControlPointPair[std::max(1, candidateCount)];
    inlierCount = acceptedCount = overlapCount = 0;
    rmsError = 0.0;
    fillCandidates(images);
}

// Collects links in both directions without doubling them. Links from A to B are taken first and
// mark the B feature; then only unmarked B features add their links to A. If f in A and g in B
// name each other, one candidate results. The marks live in the shared Feature objects, so pairs
// with a common image B must not be filled at the same time.
void MatchingImgPair::fillCandidates(const std::vector<MatchingImage>* images)
{
    const auto* fa = (*images)[imgA].features;
    const auto* fb = (*images)[imgB].features;
    int made = 0;
    auto append = [&](const OxDetection::Feature* pa, const OxDetection::Feature* pb, double dist) {
        // The caller sized the array with countCommonFeatures; never write past it.
        if (made >= candidateCount)
            return;
        _ControlPointPair& c = candidates[made++];
        c = _ControlPointPair{};
        c.xA = pa->x;
        c.yA = pa->y;
        c.xB = pb->x;
        c.yB = pb->y;
        c.angleA = pa->angle;
        c.angleB = pb->angle;
        c.error = dist;
        c.weight = static_cast<double>(pa->weight) + static_cast<double>(pb->weight);
    };
    // Marks may be left over from another pair that used the same features.
    if (fb)
        for (OxDetection::Feature* f : *fb)
            if (f)
                f->mark = 0;
    if (fa)
        for (OxDetection::Feature* f : *fa) {
            if (!f)
                continue;
            for (const OxDetection::_NNInfo& e : f->neighbours)
                if (e.neighbour && e.imageIndex == imgB) {
                    append(f, e.neighbour, e.distance);
                    e.neighbour->mark = 1;
                }
        }
    if (fb)
        for (OxDetection::Feature* f : *fb) {
            if (!f || f->mark)
                continue;
            // The link starts in B, so the arguments are swapped to keep the A position in xA, yA.
            for (const OxDetection::_NNInfo& e : f->neighbours)
                if (e.neighbour && e.imageIndex == imgA)
                    append(e.neighbour, f, e.distance);
        }
    // Fewer links than announced may have turned up; the count shrinks to the filled part, the
    // array does not.
    candidateCount = made;
}

// Reallocates on each call, so pointers into inliers become invalid. Returns the new point's
// index.
int MatchingImgPair::addInlier(double xA, double yA, double xB, double yB, bool selected, bool focused)
{
    auto* grown = new _ControlPointPair[inlierCount + 1];
    if (inliers)
        std::copy(inliers, inliers + inlierCount, grown);
    _ControlPointPair& p = grown[inlierCount];
    p = _ControlPointPair{};
    p.xA = xA;
    p.yA = yA;
    p.xB = xB;
    p.yB = yB;
    p.error = -1.0;
    p.flags = static_cast<uint8_t>((selected ? 2 : 0) | (focused ? 1 : 0));
    p.weight = 1.0;
    delete[] inliers;
    inliers = grown;
    ++inlierCount;
    // acceptedCount never falls below the number of inliers: 8 accepted with 8 inliers becomes 9,
    // but 8 accepted with 5 inliers stays 8.
    acceptedCount = std::max(acceptedCount, inlierCount);
    return inlierCount - 1;
}

// An index out of range is ignored. Later points move down by one, so indices kept elsewhere
// shift, and acceptedCount is not lowered.
void MatchingImgPair::deleteInlier(int index)
{
    if (index < 0 || index >= inlierCount || !inliers)
        return;
    auto* shrunk = new _ControlPointPair[std::max(1, inlierCount - 1)];
    std::copy(inliers, inliers + index, shrunk);
    std::copy(inliers + index + 1, inliers + inlierCount, shrunk + index);
    delete[] inliers;
    inliers = shrunk;
    --inlierCount;
}

// Survivors are moved to the front of the same array and may change order. Only inlierCount
// shrinks; the allocation and acceptedCount stay.
void MatchingImgPair::areaFiltration(int maxPoints, const _trect* rectA, const _trect* rectB)
{
    if (!inliers)
        return;
    int count = inlierCount;
    AreaFiltration(inliers, &count, rectA, rectB).execute(maxPoints);
    inlierCount = count;
}

// The field order is the format. To read the result back, the stream constructor needs
// noAcceptedCount false, wideControlPoints true and hasLensByte true. Candidates, rmsError and the
// weak flag are not stored.
bool MatchingImgPair::write(std::ostream& out) const
{
    writeValue<int32_t>(out, inSet ? 1 : 0);
    writeValue<int32_t>(out, imgA);
    writeValue<int32_t>(out, imgB);
    writeValue<int32_t>(out, sizeA.x);
    writeValue<int32_t>(out, sizeA.y);
    writeValue<int32_t>(out, sizeB.x);
    writeValue<int32_t>(out, sizeB.y);
    writeValue<int32_t>(out, overlapCount);
    writeValue<int32_t>(out, inlierCount);
    for (int i = 0; i < inlierCount && out; ++i) {
        // Works on a copy because the pair is const; clearing the reserved bytes keeps stray
        // memory out of the stream.
        _ControlPointPair p = inliers[i];
        std::memset(p.reserved, 0, sizeof(p.reserved));
        out.write(reinterpret_cast<const char*>(&p), sizeof(p));
    }
    writeValue<int32_t>(out, acceptedCount);
    const bool lens = lensA && lensB;
    writeValue<uint8_t>(out, lens ? 1 : 0);
    if (lens) {
        uint8_t block[OxRegistration::ImageDistortion::kLensBlockSize];
        lensA->writeLensBlock(block);
        out.write(reinterpret_cast<const char*>(block), sizeof(block));
        writeValue<double>(out, planeDistA);
        lensB->writeLensBlock(block);
        out.write(reinterpret_cast<const char*>(block), sizeof(block));
        writeValue<double>(out, planeDistB);
    }
    return static_cast<bool>(out);
}

// A damaged record makes the constructor return early with *ok false. The object is still
// complete, so its destructor frees whatever was read, but the caller must test *ok before using
// it.
MatchingImgPair::MatchingImgPair(std::istream& in, bool noAcceptedCount, bool wideControlPoints, bool hasLensByte,
                                 int imageCount, std::streamoff bytesLeft, bool* ok)
    : rmsError(0.0)
{
    *ok = false;
    const std::streamoff start = in.tellg();
    // Bytes left in the block, or -1 when the limit or start position is unknown, which turns off
    // the count check below.
    auto left = [&]() -> std::streamoff {
        if (bytesLeft < 0 || start < 0)
            return -1;
        const std::streamoff now = in.tellg();
        return now < 0 ? 0 : bytesLeft - (now - start);
    };
    int32_t mark = 0, cnt = 0;
    if (!readValue(in, &mark) || !readValue(in, &imgA) || !readValue(in, &imgB) || !readValue(in, &sizeA.x) ||
        !readValue(in, &sizeA.y) || !readValue(in, &sizeB.x) || !readValue(in, &sizeB.y) ||
        !readValue(in, &overlapCount) || !readValue(in, &cnt))
        return;
    inSet = mark ? 1 : 0;
    if (imgA < 0 || imgB < 0 || imgA >= imageCount || imgB >= imageCount || imgA == imgB || cnt < 0)
        return;
    const std::streamoff recordSize = wideControlPoints ? 72 : 64;
    const std::streamoff room = left();
    // Stops a damaged count from causing a huge allocation. With 1000 bytes at the start, the nine
    // header integers leave 964, so at most 13 records of 72 bytes pass.
    if (room >= 0 && cnt > room / recordSize)
        return;
    inliers = new _ControlPointPair[std::max(1, static_cast<int>(cnt))];
    for (int i = 0; i < cnt; ++i) {
        _ControlPointPair p;
        // A 64-byte record ends just before weight, so the same struct takes both sizes.
        in.read(reinterpret_cast<char*>(&p), static_cast<std::streamsize>(recordSize));
        if (!in)
            return;
        if (!wideControlPoints)
            p.weight = 1.0;
        std::memset(p.reserved, 0, sizeof(p.reserved));
        inliers[i] = p;
        // Raised point by point, so after a truncated read the count covers only complete points.
        inlierCount = i + 1;
    }
    if (noAcceptedCount)
        acceptedCount = inlierCount;
    else if (!readValue(in, &acceptedCount))
        return;
    if (hasLensByte) {
        uint8_t lens = 0;
        if (!readValue(in, &lens))
            return;
        if (lens) {
            // Lens models are made at the stored sizes, which must be real.
            if (sizeA.x <= 0 || sizeA.y <= 0 || sizeB.x <= 0 || sizeB.y <= 0)
                return;
            uint8_t block[OxRegistration::ImageDistortion::kLensBlockSize];
            in.read(reinterpret_cast<char*>(block), sizeof(block));
            if (!in || !readValue(in, &planeDistA))
                return;
            auto a = OxRegistration::ImageDistortion::readLensBlock(block, sizeof(block), sizeA.x, sizeA.y);
            in.read(reinterpret_cast<char*>(block), sizeof(block));
            if (!in || !readValue(in, &planeDistB))
                return;
            auto b = OxRegistration::ImageDistortion::readLensBlock(block, sizeof(block), sizeB.x, sizeB.y);
            // Both lenses are checked before either is released. If one fails, the smart pointers
            // free the other and the pair keeps none.
            if (!a || !b)
                return;
            lensA = a.release();
            lensB = b.release();
        }
    }
    *ok = true;
}

// Null entries stay null at their index, so positions match the source set. PairSet has no
// destructor, so whoever takes the copy must delete its pairs.
PairSet::PairSet(const PairSet* other) : pairCount(other->pairCount), rmsError(other->rmsError)
{
    pairs.assign(other->pairs.size(), nullptr);
    for (std::size_t i = 0; i < other->pairs.size(); ++i)
        if (other->pairs[i])
            pairs[i] = new MatchingImgPair(other->pairs[i]);
}

} // namespace orx::OxMatching
