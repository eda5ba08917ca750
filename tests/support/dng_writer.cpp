/*
 * Writes a single-channel, uncompressed TIFF through libtiff and marks it as a DNG. The tags are
 * set before the first scanline, and then one reused row buffer is filled and written from top to
 * bottom. A failed open or row write gives false, with the handle closed if it was opened.
 */
#include "tests/support/dng_writer.h"

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace orx::test {

// An RGGB mosaic of a scene with a bright left half and a dark right half,
// 16 bits a sample (12 significant), with the DNG tags a converter needs.
bool writeDng(const std::string& path, int w, int h)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole image is one strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_MAKE, "OrxCam");
    TIFFSetField(tif, TIFFTAG_MODEL, "RAW 1");
    const uint16_t dim[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    // Colour codes of the 2x2 cell, row by row: 0 is red, 1 green, 2 blue.
    const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "OrxCam RAW 1");
    const float matrix[9] = {1.0f, 0, 0, 0, 1.0f, 0, 0, 0, 1.0f};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    // The largest 12-bit value; the brightest sample written, 2400, stays below it.
    const uint32_t white = 4095;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool bright = x < w / 2;
            // Must agree with the pattern tag: (1, 0) and (0, 1) have an odd sum and are green,
            // (0, 0) is red and (1, 1) blue.
            const bool green = (x + y) % 2 == 1;
            // Green gets 2400 or 300, red and blue 1440 or 180.
            row[size_t(x)] = uint16_t((bright ? 2400 : 300) * (green ? 1.0 : 0.6));
        }
        if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

} // namespace orx::test
