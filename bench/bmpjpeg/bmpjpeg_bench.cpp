// Temporary-file throughput: BMP write and read in MB/s of file data, strip
// writing, and JPEG decoding in megapixels per second. Files go to the system
// temporary folder (page cache, so the figures are the code's, not the disk's).

#include "core/image/bmp_io.h"
#include "core/sourceimage/base_image.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every benchmark here uses one frame size, 4000 x 3000 = 12 million pixels, so the figures of the
// different formats can be compared.
constexpr int kW = 4000;
constexpr int kH = 3000;

// The process id keeps two benchmark processes running at once from overwriting each other's
// files. Within one process the name argument separates the functions, and each function removes
// its file before the next one runs.
std::string tempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / ("orx_bench_" + std::to_string(getpid()) + "_" + name)).string();
}

// Fills whole rows byte by byte, so the same loop serves 8-bit and 16-bit formats and also reaches
// the alpha bytes. Example: y = 1, i = 32 gives 224 + 13 = 237, XOR 1 = 236.
void fill(orx::tbaseImageData& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < img.width * img.bytesPerPixel; ++i)
            img.rows[y][i] = static_cast<unsigned char>((i * 7 + y * 13) ^ (i >> 5));
}

void writeBmp(benchmark::State& state, orx::tPixelType type, bool alpha)
{
    orx::BaseImage img(kW, kH, type);
    fill(img);
    const std::string path = tempPath("w.bmp");
    for (auto _ : state)
        if (!orx::BmpIO::saveAsRGBBMP(&img, path.c_str(), alpha))
            state.SkipWithError("write failed");
    // The size is read from the finished file, so headers and the pixel format actually written
    // count, not the size in memory. It has to be read before the file is removed.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

void readBmp(benchmark::State& state, orx::tPixelType type, bool alpha)
{
    orx::BaseImage img(kW, kH, type);
    fill(img);
    const std::string path = tempPath("r.bmp");
    // Written once, ahead of the timed loop, so only reading is measured. The source image then
    // serves as the destination of the reads.
    orx::BmpIO::saveAsRGBBMP(&img, path.c_str(), alpha);
    for (auto _ : state)
        if (!orx::BmpIO::readRGBImage(&img, path.c_str(), false, nullptr))
            state.SkipWithError("read failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

void stripBmp(benchmark::State& state)
{
    orx::BaseImage img(kW, kH, orx::PT_BGRA8);
    fill(img);
    const std::string path = tempPath("s.bmp");
    for (auto _ : state) {
        // A new writer per iteration puts the whole start, lines, close sequence inside the
        // timing.
        orx::BmpIO writer;
        writer.saveAsRGBBMP_start(kW, kH, path.c_str(), true, 4);
        // Rows go in from 2999 down to 0, because a BMP file normally stores its bottom row first.
        for (int y = kH - 1; y >= 0; --y)
            writer.saveAsRGBBMP_nextline(img.rows[y], kW);
        writer.saveAsRGBBMP_close();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

// comps must match the colour space: 3 for RGB, 1 for greyscale, 4 for CMYK. The JPEG is made
// once, in the inner scope, and only decoding is timed.
void decodeJpeg(benchmark::State& state, J_COLOR_SPACE space, int comps)
{
    const std::string path = tempPath("d.jpg");
    {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        // The error manager has to be in place before jpeg_create_compress, which already reports
        // its errors through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        FILE* f = std::fopen(path.c_str(), "wb");
        jpeg_stdio_dest(&c, f);
        c.image_width = kW;
        c.image_height = kH;
        c.input_components = comps;
        c.in_color_space = space;
        // The defaults depend on in_color_space, so that is set first. They also reset the
        // quantisation tables, so the quality call must follow.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<unsigned char> row(static_cast<size_t>(kW) * comps);
        while (c.next_scanline < c.image_height) {
            // A ramp of 3 per pixel and 2 per row, with components 40 apart, wrapping at 256.
            // Example: row 10, comps = 3, i = 7 gives 6 + 20 + 40 = 66.
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<unsigned char>((i / comps) * 3 + c.next_scanline * 2 + (i % comps) * 40);
            JSAMPROW p = row.data();
            jpeg_write_scanlines(&c, &p, 1);
        }
        // Finishing writes the remaining compressed data to f, so it must come before fclose.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
    }
    orx::BaseImage img(kW, kH, orx::PT_BGRA8);
    for (auto _ : state)
        if (!orx::BmpIO::readJPG(&img, path.c_str(), nullptr))
            state.SkipWithError("decode failed");
    // Counts 12 megapixels per iteration whatever the number of components; kIsRate divides the
    // total by the elapsed time.
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH / 1e6, benchmark::Counter::kIsRate);
    std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(writeBmp, bgr24, orx::PT_BGRA8, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(writeBmp, bgra32, orx::PT_BGRA8, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(writeBmp, bgr48, orx::PT_BGRA16, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(writeBmp, bgra64, orx::PT_BGRA16, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readBmp, bgr24, orx::PT_BGRA8, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readBmp, bgra32, orx::PT_BGRA8, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readBmp, bgr48, orx::PT_BGRA16, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(readBmp, bgra64, orx::PT_BGRA16, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(stripBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeJpeg, rgb, JCS_RGB, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeJpeg, grey, JCS_GRAYSCALE, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeJpeg, cmyk, JCS_CMYK, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
