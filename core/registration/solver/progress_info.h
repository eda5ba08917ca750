#pragma once
// Progress sub-range handed down to long-running stages.

namespace orx {

// A stage reports its completion c (0 to 1) as the integer parts of
// (from + c (to - from)) x 100 out of scale x 100. Read by the stages, never
// written: a stage that moves through the range works on a copy.
struct _tprogress_info {
    double from = 0.0;
    double to = 1.0;
    double scale = 1.0;
};

} // namespace orx
