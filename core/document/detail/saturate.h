#pragma once
// Double to int conversion for sizes and positions computed from stored or
// user-given values: truncates toward zero, saturates at the int range and
// maps NaN to 0, where a plain cast would be undefined.

#include <cmath>
#include <limits>

namespace orx::detail {

inline int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace orx::detail
