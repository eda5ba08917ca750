#pragma once
// Whole-line fast path for Little CMS transforms between 8-bit B, G, R, A buffers.
//
// Little CMS converts pixel by pixel: unpack to 16 bits, evaluate the optimised pipeline, pack
// again, with a one-pixel cache. For TYPE_BGRA_8 on both sides (and TYPE_BGRA_8_PREMUL on both
// sides) this plug-in lets the library choose its own 8-bit optimisation first and, when that is
// the prelinearised 3-D lookup (curves + CLUT) or the 8-bit matrix-shaper, replaces the per-pixel
// worker with one that runs the same arithmetic over the whole buffer in one call:
//   - lookup:  tetrahedral interpolation exactly as the library's 8-bit prelinearised evaluator; the
//              output byte is the HIGH BYTE of the 16-bit result (truncated, not rounded); runs of
//              equal colours are evaluated once.
//   - matrix-shaper: the library's 1.14 fixed-point evaluator, bit for bit.
// The alpha byte is copied, never converted. In place (input == output) is allowed.
// The premultiplied variant (alpha 255 = opaque coverage) divides the colour out before the
// evaluation and multiplies it in again afterwards:
//   u = a ? min(255, (c·255 + a/2) / a) : 0,   out = (v·a + 127) / 255.
// Evaluators keep their repeated-pixel state in locals, so one transform may run on many threads.
//
// Absolute colorimetric transforms of such buffers get the library's white fix-up; pass
// cmsFLAGS_NOWHITEONWHITEFIXUP to avoid it (the transform factory is not told the intent).

#include <lcms2.h>

namespace orx::detail {

// Line evaluator: count pixels from in to out with the optimisation data of the pipeline.
using BGRALineEvaluator = void (*)(const unsigned char* in, unsigned char* out, unsigned count, const void* data);

// Registers the fast path with a context (null: the process-wide default context). Register once
// per context; returns false when Little CMS refuses the plug-in.
bool installFastBGRAPath(cmsContext context);

// Registers the fast path with the default context once per process (thread-safe).
void ensureFastBGRAPathInstalled();

enum class FastPathKind { None = 0, Prelinearised = 1, MatrixShaper = 2 };

// Which whole-line evaluator a transform runs, None for the library's own worker.
FastPathKind fastPathKind(cmsHTRANSFORM transform);

// The evaluators as installed into transforms (exposed for tests and benchmarks).
void PrelinEval8forBGRA(const unsigned char* in, unsigned char* out, unsigned count, const void* data);
void MatShaperEval16forBGRA(const unsigned char* in, unsigned char* out, unsigned count, const void* data);
void PrelinEval8forBGRAPremul(const unsigned char* in, unsigned char* out, unsigned count, const void* data);
void MatShaperEval16forBGRAPremul(const unsigned char* in, unsigned char* out, unsigned count, const void* data);

} // namespace orx::detail
