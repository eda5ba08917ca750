// Separable whole-image resampling: every source row is resampled
// horizontally once into floats, then the float rows are combined vertically.
// Enlargement interpolates (nearest, linear, Catmull-Rom cubic); reduction
// averages the covered area exactly. Target index i maps to source position
// i x (source length / target length), without half-pixel centring.

#include "core/sourceimage/base_image.h"

#include "core/image/thread_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace orx {

namespace {

// One target sample of the horizontal pass: taps first .. first + count - 1
// of the source with their weights (reduction), or the interpolation
// position (enlargement).
struct HTap {
    // For a 5 to 2 reduction, target 0 covers source 0 to 2.5 and gets first 0 and count 3; target
    // 1 covers 2.5 to 5 and gets first 2 and count 3, so source sample 2 is shared.
    int first = 0;
    int count = 0;
    int weightIndex = 0; // into HPlan::weights
};

// Horizontal resampling worked out once for a pair of lengths and then reused for each row. Equal
// lengths leave all vectors empty, reduction fills taps and weights, enlargement fills f and t.
// Both lengths must be above zero because the constructor divides by dst; the callers check this
// first.
struct HPlan {
    int dstLength = 0;
    int srcLength = 0;
    int type = 1;
    bool reduce = false;
    bool equal = false;
    std::vector<HTap> taps;
    std::vector<float> weights;
    std::vector<int> f;   // enlargement: source index
    std::vector<float> t; // enlargement: offset

    HPlan(int dst, int src, int ty) : dstLength(dst), srcLength(src), type(ty)
    {
        equal = dst == src;
        reduce = dst < src;
        const double scale = double(src) / double(dst);
        if (equal)
            return;
        if (reduce) {
            taps.resize(size_t(dst));
            const double inv = 1.0 / scale;
            for (int i = 0; i < dst; ++i) {
                const double a = i * scale;
                const double b = (i + 1) * scale;
                // Rounding down at the start and up at the end takes in partly covered samples at
                // both edges. The clamp to src keeps a rounding error in b from adding a tap past
                // the end of the row.
                int p0 = std::max(0, int(a));
                int p1 = std::min(src, int(std::ceil(b)));
                // Guarantees at least one tap should rounding leave an empty range.
                if (p1 <= p0)
                    p1 = std::min(src, p0 + 1);
                HTap& tap = taps[size_t(i)];
                tap.first = p0;
                tap.count = p1 - p0;
                tap.weightIndex = int(weights.size());
                for (int p = p0; p < p1; ++p) {
                    // The weight is the overlap of source cell p to p + 1 with the span a to b,
                    // divided by the span length. In the 5 to 2 case target 0 gets 0.4, 0.4 and
                    // 0.2, which sum to 1, so flat areas keep their value.
                    const double w = std::min(double(p + 1), b) - std::max(double(p), a);
                    weights.push_back(float(std::max(0.0, w) * inv));
                }
            }
        } else {
            f.resize(size_t(dst));
            t.resize(size_t(dst));
            for (int i = 0; i < dst; ++i) {
                // From 2 to 4 samples the positions are 0, 0.5, 1 and 1.5, giving f = 0, 0, 1, 1
                // and t = 0, 0.5, 0, 0.5.
                const double s = i * scale;
                const int fi = std::max(0, int(s));
                f[size_t(i)] = std::min(fi, src - 1);
                t[size_t(i)] = float(s - fi);
            }
        }
    }
};

// Applies the plan to one row of interleaved channels. The input must hold srcLength x ch samples
// and the output dstLength x ch floats. Results are neither rounded nor clamped here; that waits
// until the vertical pass is done, so precision is lost only once.
template <typename T>
void runPlan(const HPlan& plan, const T* in, float* out, int ch)
{
    const int dst = plan.dstLength;
    const int src = plan.srcLength;
    if (plan.equal) {
        for (int k = 0; k < dst * ch; ++k)
            out[k] = float(in[k]);
        return;
    }
    // Gives the same sums as the general reduction loop below; a change to the weighting must be
    // made in both.
    if (plan.reduce && ch == 4) {
        // Four interleaved channels at once (the working formats).
        for (int i = 0; i < dst; ++i) {
            const HTap& tap = plan.taps[size_t(i)];
            const float* w = plan.weights.data() + tap.weightIndex;
            const T* p = in + size_t(tap.first) * 4;
            float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
            for (int k = 0; k < tap.count; ++k, p += 4) {
                s0 += w[k] * float(p[0]);
                s1 += w[k] * float(p[1]);
                s2 += w[k] * float(p[2]);
                s3 += w[k] * float(p[3]);
            }
            float* o = out + size_t(i) * 4;
            o[0] = s0;
            o[1] = s1;
            o[2] = s2;
            o[3] = s3;
        }
        return;
    }
    // Reduction ignores the interpolation type: nearest, linear and cubic requests all average the
    // covered area.
    if (plan.reduce) {
        for (int i = 0; i < dst; ++i) {
            const HTap& tap = plan.taps[size_t(i)];
            const float* w = plan.weights.data() + tap.weightIndex;
            for (int c = 0; c < ch; ++c) {
                float sum = 0.0f;
                const T* p = in + size_t(tap.first) * ch + c;
                for (int k = 0; k < tap.count; ++k)
                    sum += w[k] * float(p[size_t(k) * ch]);
                out[size_t(i) * ch + c] = sum;
            }
        }
        return;
    }
    for (int i = 0; i < dst; ++i) {
        const int f = plan.f[size_t(i)];
        const float t = plan.t[size_t(i)];
        for (int c = 0; c < ch; ++c) {
            float v;
            const int p1 = in[size_t(f) * ch + c];
            if (plan.type == 0) {
                v = float(p1);
            } else if (plan.type == 1) {
                // The last source sample has no right neighbour, so it is held instead of reading
                // past the row. Samples 10 and 20 enlarged to four give 10, 15, 20, 20.
                v = (f >= src - 1) ? float(p1) : float(p1) + (float(in[size_t(f + 1) * ch + c]) - float(p1)) * t;
            } else {
                // Neighbours beyond either end of the row are replaced by p1, so a one-sample row
                // yields that sample everywhere.
                const int p0 = f - 1 >= 0 ? in[size_t(f - 1) * ch + c] : p1;
                const int p2 = f + 1 < src ? in[size_t(f + 1) * ch + c] : p1;
                const int p3 = f + 2 < src ? in[size_t(f + 2) * ch + c] : p1;
                v = BaseImage::cubic(t, p0, p1, p2, p3);
            }
            out[size_t(i) * ch + c] = v;
        }
    }
}

// Picks the sample type from the bytes per channel; any value other than 2 is read as 8-bit.
void runPlanRow(const HPlan& plan, const unsigned char* row, float* out, int ch, int bpc)
{
    if (bpc == 2)
        runPlan(plan, reinterpret_cast<const uint16_t*>(row), out, ch);
    else
        runPlan(plan, row, out, ch);
}

// Everything a scaling run needs, with rows reached through callbacks so that the source and
// target may be any kind of object. The unlock and progress callbacks may be null. getScaled fills
// this struct by position, so the field order matters.
struct ScaleJob {
    void* src = nullptr;
    void* dst = nullptr;
    int srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    int channels = 4;
    int srcBpc = 1, dstBpc = 1;
    int type = 1;
    bool withProgress = false;
    void (*progress)(int, int) = nullptr;
    unsigned char* (*getSrcRow)(void*, int) = nullptr;
    unsigned char* (*getDstRow)(void*, int) = nullptr;
    void (*unlockSrcRow)(void*, int) = nullptr;
    void (*unlockDstRow)(void*, int) = nullptr;
};

// Horizontally resampled source rows, at most four kept.
class RowCache {
public:
    RowCache(const ScaleJob& job, const HPlan& plan) : job_(job), plan_(plan)
    {
        const size_t n = size_t(job.dstWidth) * size_t(job.channels);
        for (auto& b : buf_)
            b.assign(n, 0.0f);
    }

    // Returns the row already resampled to the target width. The pointer stays valid only until
    // its slot is reused. Four slots are just enough for the cubic case, which holds rows f - 1 to
    // f + 2 at once: when f moves on by one, only the old lowest row is replaced.
    const float* get(int row)
    {
        for (int k = 0; k < 4; ++k)
            if (index_[k] == row)
                return buf_[k].data();
        // Replace the entry with the lowest row: rows are requested in
        // increasing order.
        int slot = 0;
        for (int k = 1; k < 4; ++k)
            if (index_[k] < index_[slot])
                slot = k;
        unsigned char* p = job_.getSrcRow(job_.src, row);
        runPlanRow(plan_, p, buf_[slot].data(), job_.channels, job_.srcBpc);
        // The floats are a full copy, so the source row can be released before the result is used.
        if (job_.unlockSrcRow)
            job_.unlockSrcRow(job_.src, row);
        index_[slot] = row;
        return buf_[slot].data();
    }

private:
    // Both references must outlive the cache.
    const ScaleJob& job_;
    const HPlan& plan_;
    std::vector<float> buf_[4];
    // The start value lies below any real row, so it never matches a request and empty slots are
    // filled before a cached row is replaced.
    int index_[4] = {-1000, -1000, -1000, -1000};
};

// Scales, clamps and rounds to the nearest integer. Clamping comes first because cubic weights can
// overshoot, and because adding 0.5 and truncating rounds correctly only for values that are not
// negative.
template <typename T>
void writeRow(const float* v, T* out, int n, float divide, float maxValue)
{
    for (int k = 0; k < n; ++k) {
        float x = v[k] * divide;
        x = std::clamp(x, 0.0f, maxValue);
        out[k] = T(int(x + 0.5f));
    }
}

// Converts one finished float row to the target depth. Going from 16 to 8 bits divides by 256, so
// the 16-bit limit of 65280 lands exactly on 255. A null target row is skipped, but its unlock
// callback still runs.
void emitRow(const ScaleJob& job, const float* v, int row)
{
    unsigned char* out = job.getDstRow(job.dst, row);
    const int n = job.dstWidth * job.channels;
    if (out) {
        if (job.dstBpc == 2)
            writeRow(v, reinterpret_cast<uint16_t*>(out), n, 1.0f, 65280.0f);
        else
            writeRow(v, out, n, job.srcBpc == 2 ? 1.0f / 256.0f : 1.0f, 255.0f);
    }
    if (job.unlockDstRow)
        job.unlockDstRow(job.dst, row);
}

// Target rows i0 .. i1 - 1; every band computes its own rows from the source,
// so bands give the same values whatever the split.
void scaleBand(const ScaleJob& job, const HPlan& plan, int i0, int i1, bool report)
{
    RowCache cache(job, plan);
    const int n = job.dstWidth * job.channels;
    std::vector<float> acc(size_t(n), 0.0f);
    const int sh = job.srcHeight, dh = job.dstHeight;
    const double scale = double(sh) / double(dh);
    for (int i = i0; i < i1; ++i) {
        // Reports the index of the row about to be computed, at every fifth row, so the callback
        // never receives the full row count as a finishing signal.
        if (report && job.withProgress && job.progress && i % 5 == 0)
            job.progress(i, dh);
        if (sh == dh) {
            emitRow(job, cache.get(i), i);
            continue;
        }
        // Same area weighting as the horizontal plan, applied to whole rows. A source row split
        // between two target rows is the last one read for the first and the first one read for
        // the next, so the cache saves resampling it again.
        if (dh < sh) {
            const double a = i * scale;
            const double b = (i + 1) * scale;
            int p0 = std::max(0, int(a));
            int p1 = std::min(sh, int(std::ceil(b)));
            if (p1 <= p0)
                p1 = std::min(sh, p0 + 1);
            std::fill(acc.begin(), acc.end(), 0.0f);
            const double inv = 1.0 / scale;
            for (int p = p0; p < p1; ++p) {
                const float w = float(std::max(0.0, std::min(double(p + 1), b) - std::max(double(p), a)) * inv);
                const float* r = cache.get(p);
                for (int k = 0; k < n; ++k)
                    acc[size_t(k)] += w * r[k];
            }
            emitRow(job, acc.data(), i);
            continue;
        }
        const double s = i * scale;
        const int f = std::min(std::max(0, int(s)), sh - 1);
        const float t = float(s - int(s));
        // Nearest takes the row at or above the position, not the closest one: position 1.5 uses
        // row 1. Linear also ends here on the last source row, where no row f + 1 exists.
        if (job.type == 0 || (job.type == 1 && f >= sh - 1)) {
            emitRow(job, cache.get(f), i);
        } else if (job.type == 1) {
            const float* r0 = cache.get(f);
            const float* r1 = cache.get(f + 1);
            for (int k = 0; k < n; ++k)
                acc[size_t(k)] = r0[k] + (r1[k] - r0[k]) * t;
            emitRow(job, acc.data(), i);
        } else {
            // These are the polynomials of BaseImage::cubic regrouped per row, so they are
            // computed once per target row. They sum to 1; at t = 0.5 they are -0.0625, 0.5625,
            // 0.5625 and -0.0625. Both forms must change together.
            const float w0 = 0.5f * (-t * t * t + 2 * t * t - t);
            const float w1 = 0.5f * (3 * t * t * t - 5 * t * t + 2);
            const float w2 = 0.5f * (-3 * t * t * t + 4 * t * t + t);
            const float w3 = 0.5f * (t * t * t - t * t);
            // Rows outside the image fall back on row f, matching the horizontal edge rule. The
            // requests must stay in ascending order for the cache's replacement rule to hold.
            const float* rm = cache.get(f - 1 >= 0 ? f - 1 : f);
            const float* r0 = cache.get(f);
            const float* r1 = cache.get(f + 1 < sh ? f + 1 : f);
            const float* r2 = cache.get(f + 2 < sh ? f + 2 : f);
            for (int k = 0; k < n; ++k)
                acc[size_t(k)] = w0 * rm[k] + w1 * r0[k] + w2 * r1[k] + w3 * r2[k];
            emitRow(job, acc.data(), i);
        }
    }
}

// Rejects empty sizes, missing row getters and depths other than 1 or 2 bytes. The type is not
// checked: when enlarging, any value other than 0 or 1 means cubic.
bool validJob(const ScaleJob& job)
{
    return job.srcWidth > 0 && job.srcHeight > 0 && job.dstWidth > 0 && job.dstHeight > 0 && job.channels > 0 &&
           job.getSrcRow && job.getDstRow && (job.srcBpc == 1 || job.srcBpc == 2) &&
           (job.dstBpc == 1 || job.dstBpc == 2);
}

struct BandRun {
    const ScaleJob* job;
    const HPlan* plan;
    int bands;
    // Bytes rather than vector<bool>, whose packed bits would make neighbouring bands write to the
    // same memory.
    std::vector<uint8_t> failed; // per band, written only by its own worker
};

// Neighbouring bands compute their shared boundary with the same formula, so each row belongs to
// exactly one band. With 100 rows in 32 bands, band 0 gets rows 0 to 2 and band 31 gets rows 96 to
// 99. The 64-bit product avoids overflow.
void runBand(const BandRun& run, int index)
{
    const int h = run.job->dstHeight;
    const int i0 = int(int64_t(h) * index / run.bands);
    const int i1 = int(int64_t(h) * (index + 1) / run.bands);
    scaleBand(*run.job, *run.plan, i0, i1, false);
}

void bandBody(int index, void* data)
{
    auto* run = static_cast<BandRun*>(data);
    // No exception may leave a worker: a band whose buffers cannot be
    // allocated is redone on the calling thread.
    try {
        runBand(*run, index);
    } catch (const std::bad_alloc&) {
        run->failed[size_t(index)] = 1;
    }
}

} // namespace

// Passes through p1 at t = 0 and p2 at t = 1. The result can leave the input range: 0, 100, 100, 0
// at t = 0.5 gives 112.5, so callers must clamp before storing integers.
float BaseImage::cubic(double t, int p0, int p1, int p2, int p3)
{
    return float(0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                        (3.0 * p1 + p3 - p0 - 3.0 * p2) * t * t * t));
}

// Builds a new plan on each call. The output needs dstLength x channels floats and is left
// unclamped; invalid arguments leave it untouched.
void BaseImage::getScaledRow(unsigned char* row, float* out, int dstLength, int srcLength, int channels,
                             int bytesPerChannel, int type)
{
    if (!row || !out || dstLength <= 0 || srcLength <= 0 || channels <= 0)
        return;
    const HPlan plan(dstLength, srcLength, type);
    runPlanRow(plan, row, out, channels, bytesPerChannel);
}

// Runs as a single band on the calling thread, so the callbacks are never invoked concurrently. An
// invalid job returns silently without touching the target.
void BaseImage::getScaled(void* src, void* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                          int channels, int srcBytesPerChannel, int dstBytesPerChannel, int type, bool withProgress,
                          void (*progress)(int, int), unsigned char* (*getSrcRow)(void*, int),
                          unsigned char* (*getDstRow)(void*, int), void (*unlockSrcRow)(void*, int),
                          void (*unlockDstRow)(void*, int))
{
    ScaleJob job{src,       dst,       srcWidth, srcHeight,         dstWidth,           dstHeight,
                 channels,  srcBytesPerChannel,  dstBytesPerChannel, type,              withProgress,
                 progress,  getSrcRow, getDstRow, unlockSrcRow,     unlockDstRow};
    if (!validJob(job))
        return;
    const HPlan plan(dstWidth, srcWidth, type);
    scaleBand(job, plan, 0, dstHeight, true);
}

void BaseImage::getScaledImage(BaseImage* src, BaseImage* dst, int channels, int bytesPerChannel, int type,
                               bool withProgress, void (*progress)(int, int))
{
    if (!src || !dst || !src->hasStorage() || !dst->hasStorage())
        return;
    ScaleJob job;
    job.src = src;
    job.dst = dst;
    job.srcWidth = src->width;
    job.srcHeight = src->height;
    job.dstWidth = dst->width;
    job.dstHeight = dst->height;
    job.channels = channels;
    job.srcBpc = bytesPerChannel;
    // The target depth follows from its pixel size, while the source depth comes from the caller.
    job.dstBpc = dst->bytesPerPixel == 8 ? 2 : 1;
    job.type = type;
    job.withProgress = withProgress;
    job.progress = progress;
    job.getSrcRow = panoimg_get_lineH;
    job.getDstRow = panoimg_get_lineH;
    if (!validJob(job))
        return;
    // Row-level channel count must fit the pixel size of both images.
    if (channels * bytesPerChannel > src->bytesPerPixel || channels * job.dstBpc > dst->bytesPerPixel)
        return;
    const HPlan plan(dst->width, src->width, type);
    // Bands of target rows on the worker pool when no progress is wanted;
    // each band reads its own source rows, so the result is the same.
    const int threads = std::clamp(FuncThread::numberOfCores(), 1, 8);
    // The height test leaves at least two rows per band: 8 threads need 64 rows, which are split
    // into 32 bands. The plan is shared by the workers and only read.
    if ((!withProgress || !progress) && threads > 1 && dst->height >= 8 * threads) {
        BandRun run{&job, &plan, threads * 4, {}};
        run.failed.assign(size_t(run.bands), 0);
        multiThreadedParallelLoop(bandBody, &run, 0, 0, run.bands, nullptr, 0, 0, 0);
        // A failed band is recomputed in full. If memory runs out again here, the exception
        // reaches the caller.
        for (int b = 0; b < run.bands; ++b)
            if (run.failed[size_t(b)])
                runBand(run, b);
        return;
    }
    scaleBand(job, plan, 0, dst->height, true);
}

} // namespace orx
