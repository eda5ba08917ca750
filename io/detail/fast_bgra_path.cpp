/*
 * Replaces Little CMS's pixel loop for 8-bit B, G, R, A transforms, straight or premultiplied, by
 * means of two chained plug-ins. While a transform is created, the factory has a copy of its
 * pipeline optimised; that step keeps the library's choice of stages but converts them to integer
 * tables in a FastData. A single pipeline stage owns the FastData and the transform's user data
 * only points to it; each line is processed by the evaluator stored there. Where no tables result,
 * the library's own processing is used. Registration must precede the creation of the transforms
 * meant to benefit.
 */
#include "io/detail/fast_bgra_path.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

// Exported by Little CMS but not declared in its public headers.
extern "C" cmsBool _cmsOptimizePipeline(cmsContext ContextID, cmsPipeline** Lut, cmsUInt32Number Intent,
                                        cmsUInt32Number* InputFormat, cmsUInt32Number* OutputFormat,
                                        cmsUInt32Number* dwFlags);

namespace orx::detail {
namespace {

// Stage signature of the pipeline element that carries our tables ('oxbg').
constexpr cmsStageSignature kFastStageSig = static_cast<cmsStageSignature>(0x6F786267);

// The library's rounding helpers (lcms2_internal.h), reproduced bit for bit.
inline int quickFloor(double val)
{
    // The sum's last mantissa bit is worth 2^-16, so the low 32 bits of the double hold val in
    // 16.16 fixed point and the shift drops the fraction: 2.75 gives 2, -0.5 gives -1. Holds only
    // while the result fits a signed 16-bit integer.
    const double magic = 68719476736.0 * 1.5; // 2^36 · 1.5: floor at 16.16 precision
    union {
        double d;
        int halves[2];
    } temp;
    temp.d = val + magic;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return temp.halves[1] >> 16;
#else
    return temp.halves[0] >> 16;
#endif
}

// Rounds to the nearest 16-bit value. The detour over 32767 moves 0…65535 into the signed range
// quickFloor can hold: 32767.5 becomes 32768, is floored as 1 and comes back as 32768.
inline cmsUInt16Number quickSaturateWord(double d)
{
    d += 0.5;
    if (d <= 0) return 0;
    if (d >= 65535.0) return 0xffff;
    return static_cast<cmsUInt16Number>(quickFloor(d - 32767.0) + 32767);
}

// Divides by 257 with rounding: 128 gives 0, 129 gives 1, 65535 gives 255. The largest sum,
// 4286578943, still fits 32 unsigned bits.
inline cmsUInt8Number from16to8(cmsUInt32Number v) { return static_cast<cmsUInt8Number>(((v * 65281U + 8388608U) >> 24) & 0xFFU); }
inline cmsUInt16Number from8to16(cmsUInt32Number v) { return static_cast<cmsUInt16Number>((v << 8) | v); }
// Stretches a 0…65535 scale to 16.16 so that full scale lands exactly on a node: 65535 becomes
// 0x10000, node 1 with fraction 0.
inline cmsS15Fixed16Number toFixedDomain(int a) { return a + ((a + 0x7fff) / 0xffff); }
inline cmsInt32Number toFixed14(double x) { return static_cast<cmsInt32Number>(std::floor(x * 16384.0 + 0.5)); }

// Per-channel tables for the 256 input bytes: X0, Y0, Z0 are table offsets already multiplied by
// the channel's stride; rx, ry, rz are the 16-bit fractions towards the next node.
struct Prelin8Tables {
    const cmsInterpParams* p = nullptr; // the lookup table, inside FastData::source
    cmsUInt16Number rx[256], ry[256], rz[256];
    cmsUInt32Number X0[256], Y0[256], Z0[256];
};

struct MatShaper8Tables {
    cmsInt32Number shaper1R[256], shaper1G[256], shaper1B[256]; // 8 bits → 1.14
    cmsInt32Number mat[3][3];
    cmsInt32Number off[3];
    // 1.0 in 1.14 is 16384 and must itself be a valid index, hence 16385 entries.
    cmsUInt16Number shaper2R[16385], shaper2G[16385], shaper2B[16385]; // 1.14 → 8 bits × 257
};

constexpr cmsUInt32Number kFastDataMagic = 0x6F786267;

struct FastData {
    cmsUInt32Number magic = kFastDataMagic; // tells our transform data from other plug-ins'
    // The library's optimised pipeline the tables come from (owned): it holds the lookup table and
    // evaluates floating-point requests (device links, copies) as the library would.
    cmsPipeline* source = nullptr;
    FastPathKind kind = FastPathKind::None;
    bool premul = false;
    BGRALineEvaluator eval = nullptr;
    Prelin8Tables prelin;
    MatShaper8Tables mat;
};

// One pixel through the lookup table: 16-bit results per channel (Little CMS PrelinEval8). The
// tetrahedron is chosen once per pixel; each c_i is the difference of two of its corner nodes.
inline void prelinPixel(const Prelin8Tables& t, unsigned r, unsigned g, unsigned b, cmsUInt16Number out[3])
{
    const cmsInterpParams* p = t.p;
    const auto* lut = static_cast<const cmsUInt16Number*>(p->Table);
    const int X0 = static_cast<int>(t.X0[r]), Y0 = static_cast<int>(t.Y0[g]), Z0 = static_cast<int>(t.Z0[b]);
    const int rx = t.rx[r], ry = t.ry[g], rz = t.rz[b];
    // A zero fraction keeps the upper node on the lower one. Full-scale input sits on the last
    // node, where a further step would read past the end of the table.
    const int X1 = X0 + (rx == 0 ? 0 : static_cast<int>(p->opta[2]));
    const int Y1 = Y0 + (ry == 0 ? 0 : static_cast<int>(p->opta[1]));
    const int Z1 = Z0 + (rz == 0 ? 0 : static_cast<int>(p->opta[0]));
    const int n000 = X0 + Y0 + Z0;
    int a1, b1, a2, b2, a3, b3; // c1 = node a1 − node b1, and so on
    // The order of the fractions picks one of six tetrahedra, walked from n000 to the opposite
    // corner along the axis with the largest fraction first. With rx ≥ ry ≥ rz the walk goes X, Y,
    // Z. Ties may take either branch, since both give the same sum.
    if (rx >= ry && ry >= rz) {
        a1 = X1 + Y0 + Z0, b1 = n000;
        a2 = X1 + Y1 + Z0, b2 = X1 + Y0 + Z0;
        a3 = X1 + Y1 + Z1, b3 = X1 + Y1 + Z0;
    } else if (rx >= rz && rz >= ry) {
        a1 = X1 + Y0 + Z0, b1 = n000;
        a2 = X1 + Y1 + Z1, b2 = X1 + Y0 + Z1;
        a3 = X1 + Y0 + Z1, b3 = X1 + Y0 + Z0;
    } else if (rz >= rx && rx >= ry) {
        a1 = X1 + Y0 + Z1, b1 = X0 + Y0 + Z1;
        a2 = X1 + Y1 + Z1, b2 = X1 + Y0 + Z1;
        a3 = X0 + Y0 + Z1, b3 = n000;
    } else if (ry >= rx && rx >= rz) {
        a1 = X1 + Y1 + Z0, b1 = X0 + Y1 + Z0;
        a2 = X0 + Y1 + Z0, b2 = n000;
        a3 = X1 + Y1 + Z1, b3 = X1 + Y1 + Z0;
    } else if (ry >= rz && rz >= rx) {
        a1 = X1 + Y1 + Z1, b1 = X0 + Y1 + Z1;
        a2 = X0 + Y1 + Z0, b2 = n000;
        a3 = X0 + Y1 + Z1, b3 = X0 + Y1 + Z0;
    } else if (rz >= ry && ry >= rx) {
        a1 = X1 + Y1 + Z1, b1 = X0 + Y1 + Z1;
        a2 = X0 + Y1 + Z1, b2 = X0 + Y0 + Z1;
        a3 = X0 + Y0 + Z1, b3 = n000;
    } else {
        a1 = b1 = a2 = b2 = a3 = b3 = n000;
    }
    for (int ch = 0; ch < 3; ++ch) {
        const int c0 = lut[n000 + ch];
        const int c1 = lut[a1 + ch] - lut[b1 + ch];
        const int c2 = lut[a2 + ch] - lut[b2 + ch];
        const int c3 = lut[a3 + ch] - lut[b3 + ch];
        // Adding rest >> 16 before the shift approximates a division by 65535, the full scale of
        // the fractions. A difference c1 of 1000 at rx = 32768, with c2 and c3 zero, adds 500.
        const int rest = c1 * rx + c2 * ry + c3 * rz + 0x8001;
        out[ch] = static_cast<cmsUInt16Number>(c0 + ((rest + (rest >> 16)) >> 16));
    }
}

// One pixel through the matrix-shaper: 16-bit results (Little CMS MatShaperEval16).
inline void matShaperPixel(const MatShaper8Tables& t, unsigned r, unsigned g, unsigned b, cmsUInt16Number out[3])
{
    const cmsInt32Number R = t.shaper1R[r], G = t.shaper1G[g], B = t.shaper1B[b];
    // Products of two 1.14 numbers have 28 fraction bits; adding 0x2000 and shifting by 14 rounds
    // back to 1.14. A coefficient of 0.5 (8192) times 1.0 (16384) gives 134217728, then 8192.
    const cmsInt32Number l1 = (t.mat[0][0] * R + t.mat[0][1] * G + t.mat[0][2] * B + t.off[0] + 0x2000) >> 14;
    const cmsInt32Number l2 = (t.mat[1][0] * R + t.mat[1][1] * G + t.mat[1][2] * B + t.off[1] + 0x2000) >> 14;
    const cmsInt32Number l3 = (t.mat[2][0] * R + t.mat[2][1] * G + t.mat[2][2] * B + t.off[2] + 0x2000) >> 14;
    auto clip = [](cmsInt32Number v) { return v < 0 ? 0u : (v > 16384 ? 16384u : static_cast<unsigned>(v)); };
    out[0] = t.shaper2R[clip(l1)];
    out[1] = t.shaper2G[clip(l2)];
    out[2] = t.shaper2B[clip(l3)];
}

// Restores the straight colour, rounded: 64 at alpha 128 gives 128. The cap catches a colour above
// its alpha: 200 at alpha 100 would give 510.
inline unsigned unpremultiply(unsigned c, unsigned a) { return a ? std::min(255u, (c * 255u + a / 2) / a) : 0u; }
inline unsigned char premultiply(unsigned v, unsigned a) { return static_cast<unsigned char>((v * a + 127u) / 255u); }

} // namespace

// Remembers the last colour so that runs of equal pixels skip the interpolation; alpha does not
// affect the colour and stays out of the comparison. The memory is local to the call, so
// concurrent calls on the same tables do not disturb each other.
void PrelinEval8forBGRA(const unsigned char* in, unsigned char* out, unsigned count, const void* data)
{
    const auto& t = static_cast<const FastData*>(data)->prelin;
    // Without this flag a black first pixel would match the zeroed prevIn and return a colour that
    // was not computed.
    bool havePrev = false;
    unsigned char prevIn[3] = {0, 0, 0}, prevOut[3] = {0, 0, 0};
    for (unsigned i = 0; i < count; ++i, in += 4, out += 4) {
        const unsigned char b = in[0], g = in[1], r = in[2], a = in[3];
        if (!havePrev || b != prevIn[0] || g != prevIn[1] || r != prevIn[2]) {
            cmsUInt16Number res[3];
            prelinPixel(t, r, g, b, res);
            prevIn[0] = b, prevIn[1] = g, prevIn[2] = r;
            prevOut[0] = static_cast<unsigned char>(res[2] >> 8); // blue
            prevOut[1] = static_cast<unsigned char>(res[1] >> 8);
            prevOut[2] = static_cast<unsigned char>(res[0] >> 8); // red
            havePrev = true;
        }
        out[0] = prevOut[0], out[1] = prevOut[1], out[2] = prevOut[2], out[3] = a;
    }
}

void MatShaperEval16forBGRA(const unsigned char* in, unsigned char* out, unsigned count, const void* data)
{
    const auto& t = static_cast<const FastData*>(data)->mat;
    // The colour loop does not write byte 3, so alpha needs its own pass, except in place, where
    // it is already there.
    if (in != out)
        for (unsigned i = 0; i < count; ++i) out[4 * i + 3] = in[4 * i + 3];
    for (unsigned i = 0; i < count; ++i, in += 4, out += 4) {
        cmsUInt16Number res[3];
        matShaperPixel(t, in[2], in[1], in[0], res);
        // Table entries are bytes times 257, so the low byte is the finished result; interpolated
        // values need their high byte instead.
        out[0] = static_cast<unsigned char>(res[2] & 0xFF);
        out[1] = static_cast<unsigned char>(res[1] & 0xFF);
        out[2] = static_cast<unsigned char>(res[0] & 0xFF);
    }
}

// The conversion is not linear and must see straight colour, so each new pixel is divided by its
// alpha, looked up and multiplied again. Alpha therefore belongs to the comparison with the
// previous pixel: equal colour bytes at another alpha mean another colour.
void PrelinEval8forBGRAPremul(const unsigned char* in, unsigned char* out, unsigned count, const void* data)
{
    const auto& t = static_cast<const FastData*>(data)->prelin;
    bool havePrev = false;
    unsigned char prevIn[4] = {0, 0, 0, 0}, prevOut[3] = {0, 0, 0};
    for (unsigned i = 0; i < count; ++i, in += 4, out += 4) {
        const unsigned char b = in[0], g = in[1], r = in[2], a = in[3];
        if (!havePrev || std::memcmp(prevIn, in, 4) != 0) {
            std::memcpy(prevIn, in, 4);
            if (a == 0) {
                prevOut[0] = prevOut[1] = prevOut[2] = 0;
            } else {
                cmsUInt16Number res[3];
                prelinPixel(t, unpremultiply(r, a), unpremultiply(g, a), unpremultiply(b, a), res);
                prevOut[0] = premultiply(res[2] >> 8, a);
                prevOut[1] = premultiply(res[1] >> 8, a);
                prevOut[2] = premultiply(res[0] >> 8, a);
            }
            havePrev = true;
        }
        out[0] = prevOut[0], out[1] = prevOut[1], out[2] = prevOut[2], out[3] = a;
    }
}

void MatShaperEval16forBGRAPremul(const unsigned char* in, unsigned char* out, unsigned count, const void* data)
{
    const auto& t = static_cast<const FastData*>(data)->mat;
    for (unsigned i = 0; i < count; ++i, in += 4, out += 4) {
        const unsigned a = in[3];
        if (a == 0) {
            out[0] = out[1] = out[2] = 0;
        } else {
            cmsUInt16Number res[3];
            matShaperPixel(t, unpremultiply(in[2], a), unpremultiply(in[1], a), unpremultiply(in[0], a), res);
            out[0] = premultiply(res[2] & 0xFF, a);
            out[1] = premultiply(res[1] & 0xFF, a);
            out[2] = premultiply(res[0] & 0xFF, a);
        }
        out[3] = static_cast<unsigned char>(a);
    }
}

namespace {

// A context without this plug-in, in which the library's own optimisations run.
cmsContext plainContext()
{
    // Optimising in the context that holds our plug-in would call OptimizeFor8BGRA again from
    // within itself; a separate context does not see that registration. It is created on first use
    // and then reused.
    static cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    return ctx;
}

// --- tables, built from the stages the library's optimisation left -------------------------------

bool buildPrelin(FastData& d, cmsStage* curves, cmsStage* clut)
{
    auto* cd = static_cast<_cmsStageToneCurvesData*>(cmsStageData(curves));
    if (cd == nullptr || cd->nCurves != 3) return false;
    const auto* grid = static_cast<const _cmsStageCLutData*>(cmsStageData(clut));
    const cmsInterpParams* p = grid->Params;
    if (p == nullptr || p->nInputs != 3 || p->nOutputs != 3 || grid->HasFloatValues) return false;
    d.prelin.p = p;
    for (unsigned i = 0; i < 256; ++i) {
        cmsUInt16Number v[3];
        for (int c = 0; c < 3; ++c) v[c] = cmsEvalToneCurve16(cd->TheCurves[c], from8to16(i));
        // Splits the scaled curve output into node and fraction. With an identity curve and 33
        // nodes per axis (Domain 32), i = 128 gives 32896, times 32 is 1052672, which
        // toFixedDomain makes 1052688: node 16, fraction 4112.
        const cmsS15Fixed16Number v1 = toFixedDomain(static_cast<int>(v[0] * p->Domain[0]));
        const cmsS15Fixed16Number v2 = toFixedDomain(static_cast<int>(v[1] * p->Domain[1]));
        const cmsS15Fixed16Number v3 = toFixedDomain(static_cast<int>(v[2] * p->Domain[2]));
        // The first channel has the widest stride, opta[2]; prelinPixel must use the same pairing
        // when it steps to the next node.
        d.prelin.X0[i] = p->opta[2] * static_cast<cmsUInt32Number>(v1 >> 16);
        d.prelin.Y0[i] = p->opta[1] * static_cast<cmsUInt32Number>(v2 >> 16);
        d.prelin.Z0[i] = p->opta[0] * static_cast<cmsUInt32Number>(v3 >> 16);
        d.prelin.rx[i] = static_cast<cmsUInt16Number>(v1 & 0xFFFF);
        d.prelin.ry[i] = static_cast<cmsUInt16Number>(v2 & 0xFFFF);
        d.prelin.rz[i] = static_cast<cmsUInt16Number>(v3 & 0xFFFF);
    }
    d.kind = FastPathKind::Prelinearised;
    d.eval = d.premul ? PrelinEval8forBGRAPremul : PrelinEval8forBGRA;
    return true;
}

bool buildMatShaper(FastData& d, cmsStage* curve1, cmsStage* matrix, cmsStage* curve2)
{
    auto* c1 = static_cast<_cmsStageToneCurvesData*>(cmsStageData(curve1));
    auto* c2 = static_cast<_cmsStageToneCurvesData*>(cmsStageData(curve2));
    auto* m = static_cast<_cmsStageMatrixData*>(cmsStageData(matrix));
    if (c1 == nullptr || c2 == nullptr || m == nullptr || c1->nCurves != 3 || c2->nCurves != 3) return false;
    if (cmsStageInputChannels(matrix) != 3 || cmsStageOutputChannels(matrix) != 3) return false;
    auto first = [](cmsInt32Number* table, cmsToneCurve* curve) {
        for (int i = 0; i < 256; ++i) {
            const auto R = static_cast<cmsFloat32Number>(i / 255.0);
            const cmsFloat32Number y = cmsEvalToneCurveFloat(curve, R);
            // From 131072 upwards the 1.14 value would exceed a signed 32-bit integer, so it
            // saturates. A NaN fails the comparison and ends there too.
            table[i] = y < 131072.0 ? toFixed14(y) : 0x7fffffff;
        }
    };
    auto second = [](cmsUInt16Number* table, cmsToneCurve* curve) {
        for (int i = 0; i < 16385; ++i) {
            const auto R = static_cast<cmsFloat32Number>(i / 16384.0);
            cmsFloat32Number v = cmsEvalToneCurveFloat(curve, R);
            v = std::clamp(v, 0.0f, 1.0f);
            // Rounding to 8 bits happens here, not per pixel. With an identity curve, i = 8192 is
            // 0.5, quickSaturateWord gives 32768, which rounds to 128 and is stored as 0x8080.
            table[i] = from8to16(from16to8(quickSaturateWord(v * 65535.0)));
        }
    };
    first(d.mat.shaper1R, c1->TheCurves[0]);
    first(d.mat.shaper1G, c1->TheCurves[1]);
    first(d.mat.shaper1B, c1->TheCurves[2]);
    second(d.mat.shaper2R, c2->TheCurves[0]);
    second(d.mat.shaper2G, c2->TheCurves[1]);
    second(d.mat.shaper2B, c2->TheCurves[2]);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) d.mat.mat[i][j] = toFixed14(m->Double[3 * i + j]);
        d.mat.off[i] = m->Offset ? toFixed14(m->Offset[i]) : 0;
    }
    d.kind = FastPathKind::MatrixShaper;
    d.eval = d.premul ? MatShaperEval16forBGRAPremul : MatShaperEval16forBGRA;
    return true;
}

void freeFastData(FastData* d)
{
    if (d == nullptr) return;
    if (d->source) cmsPipelineFree(d->source);
    delete d;
}

FastData* dupFastData(const FastData* src)
{
    auto* d = new (std::nothrow) FastData(*src);
    if (d == nullptr) return nullptr;
    d->source = cmsPipelineDup(src->source);
    if (d->source == nullptr) {
        delete d;
        return nullptr;
    }
    // After the struct copy, p still points into the original's pipeline and would dangle once
    // that is freed. The lookup table is the second stage, behind the curves.
    if (src->kind == FastPathKind::Prelinearised) {
        cmsStage* clut = cmsStageNext(cmsPipelineGetPtrToFirstStage(d->source));
        d->prelin.p = static_cast<const _cmsStageCLutData*>(cmsStageData(clut))->Params;
    }
    return d;
}

// --- the pipeline element ---------------------------------------------------------------------

void evalPixel16(const FastData& d, const cmsUInt16Number in[3], cmsUInt16Number out[3])
{
    // A byte widened to c · 257 has equal halves, so either one recovers it; finer 16-bit input is
    // cut to 8 bits here.
    if (d.kind == FastPathKind::Prelinearised)
        prelinPixel(d.prelin, in[0] >> 8, in[1] >> 8, in[2] >> 8, out);
    else
        matShaperPixel(d.mat, in[0] & 0xFFu, in[1] & 0xFFu, in[2] & 0xFFu, out);
}

void stageEvalFloat(const cmsFloat32Number In[], cmsFloat32Number Out[], const cmsStage* mpe)
{
    cmsPipelineEvalFloat(In, Out, static_cast<const FastData*>(cmsStageData(mpe))->source);
}

// These two tie the FastData's lifetime to its stage: duplicating or freeing a pipeline does the
// same to the tables.
void* stageDup(cmsStage* mpe) { return dupFastData(static_cast<const FastData*>(cmsStageData(mpe))); }
void stageFree(cmsStage* mpe) { freeFastData(static_cast<FastData*>(cmsStageData(mpe))); }

// Pipeline-level 16-bit evaluator; its data is the pipeline itself (stays valid across duplication).
void pipelineEval16(const cmsUInt16Number In[], cmsUInt16Number Out[], const void* D)
{
    const auto* lut = static_cast<const cmsPipeline*>(D);
    const auto* d = static_cast<const FastData*>(cmsStageData(cmsPipelineGetPtrToFirstStage(lut)));
    evalPixel16(*d, In, Out);
}

const FastData* fastDataOf(const cmsPipeline* lut)
{
    if (lut == nullptr || cmsPipelineStageCount(lut) != 1) return nullptr;
    cmsStage* s = cmsPipelineGetPtrToFirstStage(lut);
    if (cmsStageType(s) != kFastStageSig) return nullptr;
    return static_cast<const FastData*>(cmsStageData(s));
}

// Input and output must agree, because a single flag selects the alpha handling for both; mixed
// straight and premultiplied formats are refused.
bool formatsTaken(cmsUInt32Number in, cmsUInt32Number out, bool* premul)
{
    if (in == TYPE_BGRA_8 && out == TYPE_BGRA_8) {
        *premul = false;
        return true;
    }
    if (in == TYPE_BGRA_8_PREMUL && out == TYPE_BGRA_8_PREMUL) {
        *premul = true;
        return true;
    }
    return false;
}

// --- optimisation plug-in -------------------------------------------------------------------------

cmsBool OptimizeFor8BGRA(cmsPipeline** Lut, cmsUInt32Number Intent, cmsUInt32Number* InputFormat,
                         cmsUInt32Number* OutputFormat, cmsUInt32Number* dwFlags)
{
    bool premul = false;
    // FALSE lets the library try its next optimisation; TRUE means *Lut is finished, whether it
    // holds our stage or stays as the library left it.
    if (!formatsTaken(*InputFormat, *OutputFormat, &premul)) return FALSE;
    if (cmsPipelineInputChannels(*Lut) != 3 || cmsPipelineOutputChannels(*Lut) != 3) return FALSE;

    // The library's own choice of optimisation, made on straight 8-bit data; we adopt its tables.
    cmsUInt32Number inF = TYPE_BGRA_8, outF = TYPE_BGRA_8, flags = *dwFlags;
    if (!_cmsOptimizePipeline(plainContext(), Lut, Intent, &inF, &outF, &flags)) return FALSE;
    *dwFlags = flags;

    cmsStage *s1 = nullptr, *s2 = nullptr, *s3 = nullptr;
    auto* d = new (std::nothrow) FastData;
    if (d == nullptr) return TRUE;
    d->premul = premul;
    d->source = *Lut;
    // The library sets OPTIMIZED_SH in outF when it has chosen its 8-bit matrix-shaper, so both
    // the mark and the stage pattern are required. Other pipelines qualify only as curves followed
    // by a lookup table.
    bool built = false;
    if ((outF & OPTIMIZED_SH(1))
        && cmsPipelineCheckAndRetreiveStages(*Lut, 3, cmsSigCurveSetElemType, cmsSigMatrixElemType,
                                             cmsSigCurveSetElemType, &s1, &s2, &s3))
        built = buildMatShaper(*d, s1, s2, s3);
    else if (cmsPipelineCheckAndRetreiveStages(*Lut, 2, cmsSigCurveSetElemType, cmsSigCLutElemType, &s1, &s2))
        built = buildPrelin(*d, s1, s2);
    if (!built) {
        // *Lut is still handed back to the caller; without detaching it, freeFastData would
        // destroy it.
        d->source = nullptr;
        freeFastData(d);
        return TRUE; // optimised by the library alone
    }

    cmsContext ctx = cmsGetPipelineContextID(*Lut);
    cmsPipeline* dest = cmsPipelineAlloc(ctx, 3, 3);
    cmsStage* stage = dest ? _cmsStageAllocPlaceholder(ctx, kFastStageSig, 3, 3, stageEvalFloat, stageDup, stageFree, d) : nullptr;
    if (stage == nullptr || !cmsPipelineInsertStage(dest, cmsAT_BEGIN, stage)) {
        d->source = nullptr; // stays *Lut
        // Once allocated, the stage owns d and freeing it runs stageFree; only without a stage is
        // d freed directly.
        if (stage == nullptr) freeFastData(d);
        else cmsStageFree(stage);
        if (dest) cmsPipelineFree(dest);
        return TRUE; // the library's optimised pipeline stays
    }
    // No free or duplicate function is passed for the evaluator's data, because d is managed by
    // the stage and dest must not free itself.
    _cmsPipelineSetOptimizationParameters(dest, pipelineEval16, dest, nullptr, nullptr);
    *Lut = dest; // the library's pipeline now belongs to the element
    *dwFlags |= cmsFLAGS_NOCACHE;
    return TRUE;
}

// --- transform plug-in ----------------------------------------------------------------------------

// The data belongs to the pipeline element, which the library frees with the pipeline.
void keepUserData(cmsContext, void*) {}

void FastProcessFor8BGRA(struct _cmstransform_struct* CMMcargo, const void* InputBuffer, void* OutputBuffer,
                         cmsUInt32Number PixelsPerLine, cmsUInt32Number LineCount, const cmsStride* Stride)
{
    const auto* d = static_cast<const FastData*>(_cmsGetTransformUserData(CMMcargo));
    const auto* in = static_cast<const unsigned char*>(InputBuffer);
    auto* out = static_cast<unsigned char*>(OutputBuffer);
    // Strides may exceed the pixel data; padding between rows is neither read nor written. The
    // evaluator was chosen when the tables were built, so no format test is needed here.
    for (cmsUInt32Number line = 0; line < LineCount; ++line) {
        d->eval(in, out, PixelsPerLine, d);
        in += Stride->BytesPerLineIn;
        out += Stride->BytesPerLineOut;
    }
}

cmsBool FastBGRAFactory(_cmsTransform2Fn* xform, void** UserData, _cmsFreeUserDataFn* FreePrivateDataFn,
                        cmsPipeline** Lut, cmsUInt32Number* InputFormat, cmsUInt32Number* OutputFormat,
                        cmsUInt32Number* dwFlags)
{
    bool premul = false;
    // A null transform converts no colour and a gamut check needs additional processing; these
    // line loops provide neither.
    if (*dwFlags & (cmsFLAGS_NULLTRANSFORM | cmsFLAGS_GAMUTCHECK)) return FALSE;
    if (!formatsTaken(*InputFormat, *OutputFormat, &premul)) return FALSE;

    // Optimise a copy: when no evaluator comes out, the library optimises the original afresh.
    cmsPipeline* copy = cmsPipelineDup(*Lut);
    if (copy == nullptr) return FALSE;
    cmsUInt32Number inF = *InputFormat, outF = *OutputFormat, flags = *dwFlags;
    // Running in the pipeline's own context brings OptimizeFor8BGRA into play. The factory is not
    // told the intent, so perceptual is passed. The return value is not needed, as fastDataOf
    // judges the outcome.
    _cmsOptimizePipeline(cmsGetPipelineContextID(copy), &copy, INTENT_PERCEPTUAL, &inF, &outF, &flags);
    const FastData* d = fastDataOf(copy);
    if (d == nullptr) {
        cmsPipelineFree(copy);
        return FALSE;
    }
    // The original is given up only now; on the FALSE returns above the library goes on using it.
    cmsPipelineFree(*Lut);
    *Lut = copy;
    *dwFlags = flags;
    *xform = FastProcessFor8BGRA;
    *UserData = const_cast<FastData*>(d); // owned by the pipeline element
    *FreePrivateDataFn = keepUserData;
    return TRUE;
}

cmsPluginTransform transformPlugin = {
    {cmsPluginMagicNumber, 2080, cmsPluginTransformSig, nullptr},
    {.xform = FastBGRAFactory},
};

// The header's next pointer leads to transformPlugin, so one registration installs both. The
// factory depends on this: it finds tables only if OptimizeFor8BGRA runs in the same context.
cmsPluginOptimization optimizationPlugin = {
    {cmsPluginMagicNumber, 2080, cmsPluginOptimizationSig, &transformPlugin.base},
    OptimizeFor8BGRA,
};

} // namespace

bool installFastBGRAPath(cmsContext context)
{
    return context ? cmsPluginTHR(context, &optimizationPlugin) != 0 : cmsPlugin(&optimizationPlugin) != 0;
}

void ensureFastBGRAPathInstalled()
{
    static std::once_flag once;
    // Several threads may ask at once: one registers with the global context, the others wait
    // until it is done.
    std::call_once(once, [] { installFastBGRAPath(nullptr); });
}

FastPathKind fastPathKind(cmsHTRANSFORM transform)
{
    if (transform == nullptr) return FastPathKind::None;
    const auto* d = static_cast<const FastData*>(_cmsGetTransformUserData(static_cast<struct _cmstransform_struct*>(transform)));
    // Other transforms carry no user data or another plug-in's, so the magic is compared before
    // kind is read.
    return d && d->magic == kFastDataMagic ? d->kind : FastPathKind::None;
}

} // namespace orx::detail
