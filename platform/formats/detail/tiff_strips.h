#pragma once
// The pixel strips of a TIFF page, compressed on several threads and written
// in order: the file comes out byte for byte as libtiff's own scanline writes
// make it (each strip is compressed on its own; its bytes are appended in
// strip order, where scanline writes put them).
#include <tiffio.h>

#include <functional>

namespace orx::fmt {

// Writes every row of the current page of tif, whose fields (size, samples,
// compression, predictor, rows per strip) are set and whose pixels are not
// yet written. row(y) gives row y (TIFFScanlineSize bytes, valid until the
// next call) or null when there is none; it and done(y) are called on this
// thread only, rows in order. workers: threads that compress (at least 1)
// LZW or uncompressed strips; other codecs are written row by row here.
// False when a row is missing, a strip cannot be compressed or written.
bool writeStrips(TIFF* tif, const std::function<const void*(int y)>& row, const std::function<void(int y)>& done,
                 int workers);

// Threads for writeStrips and the PNG writer: the count the host set, else the cores of the
// machine; at most 8 (the program's pool size).
int stripWorkers();
// The host's pool size, handed in through the module's IOSetWorkerThreads
// before a save; 0 or less: the machine's cores again.
void setStripWorkers(int count);
// Called on the compressing thread before (true) and after (false) each
// strip's compression, null for none: lets tests count compressions at once.
void setCompressionProbe(void (*probe)(bool begin));

} // namespace orx::fmt
