#pragma once
// The image data of a non-interlaced RGBA PNG, filtered and deflated on
// several threads into one zlib stream. The rows are cut into bands; each
// band is deflated on its own, primed with the 32 KB of filtered bytes before
// it, and ends on a byte boundary (a sync flush), so the bands joined in
// order, behind one zlib header and before the Adler-32 of the whole stream,
// are within a few bytes of the stream a single deflate would give. The
// bands do not depend on the number of workers: the bytes do not either.
#include <cstddef>
#include <functional>

namespace orx::fmt {

struct PngIdatLayout {
    size_t bandBytes = size_t(1) << 20;  // raw bytes of a band, at least one row
    size_t batchBytes = size_t(16) << 20; // raw bytes gathered before the workers start on them
};

// Writes the filtered, deflated rows as IDAT data through idat (one call
// per chunk, in order; false stops the write). width pixels of RGBA, 8 or
// 16 bits; row(y) gives row y (host order for 16 bits, valid until the next
// call) or null when there is none; it and done(y) are called on this
// thread only, rows in order. Each row gets the filter of libpng's default
// choice (the least sum of absolute differences of the five). level: zlib's
// 0..9. False when a row is missing, memory runs out or idat fails.
bool writePngIdat(int width, int height, bool sixteen, int level, const std::function<const void*(int y)>& row,
                  const std::function<void(int y)>& done,
                  const std::function<bool(const unsigned char* data, size_t size)>& idat, int workers,
                  const PngIdatLayout& layout = {});

} // namespace orx::fmt
