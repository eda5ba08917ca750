#pragma once
// Zero-terminated copies into fixed caller buffers that never cut a string:
// a text that does not fit (with its terminating zero) leaves the buffer empty.

#include <cstddef>
#include <string>

namespace orx::detail {

// True when text was copied; false (and out = "") when it does not fit.
template <typename Char>
bool copyWhole(const std::basic_string<Char>& text, Char* out, std::size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    if (text.size() >= capacity || text.find(Char(0)) != std::basic_string<Char>::npos) {
        out[0] = Char(0);
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = Char(0);
    return true;
}

} // namespace orx::detail
