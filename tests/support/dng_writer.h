#pragma once
// A small camera file written with libtiff, for the tests of the RAW module
// and of its settings dialog.
#include <string>

namespace orx::test {

// An RGGB mosaic of a scene with a bright left half and a dark right half,
// 16 bits a sample (12 significant), with the DNG tags a converter needs.
bool writeDng(const std::string& path, int w, int h);

} // namespace orx::test
