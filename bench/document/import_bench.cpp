// Importing 20 generated 24-megapixel JPEGs into a document at the default
// working-copy budget (3 megapixels): wall time and peak memory, against
// libjpeg-turbo's djpeg decoding the same files. Prints figures.
#include "bench/document/registry.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// These sizes make the 24 megapixels of each file; kCount applies only when the command line gives
// no count.
constexpr int kWidth = 6000, kHeight = 4000, kCount = 20;

// A photograph-like picture: smooth gradients plus fine texture, quality 90.
bool writeJpeg(const std::string& path, unsigned seed)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal libjpeg error, so the false returns of this
    // function cover only fopen and fclose.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also set a quality of
    // their own, so jpeg_set_quality has to follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(kWidth) * 3);
    // The noise depends on the seed alone, so a given seed writes the same picture in each run.
    // Unsigned arithmetic wraps, which the generator below relies on.
    unsigned s = seed * 2654435761u;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            s = s * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so n runs from -8 to 7. The same n goes into all
            // three channels, which makes the texture one of brightness, not of colour.
            const int n = int(s >> 28) - 8;
            // At x = 3000 the ramp is 3000 * 255 / 6000 = 127 before noise. At x = 0 a noise of -8
            // would wrap to a bright value in the cast, hence the clamp.
            row[size_t(x) * 3 + 0] = (unsigned char)std::clamp((x * 255) / kWidth + n, 0, 255);
            row[size_t(x) * 3 + 1] = (unsigned char)std::clamp((y * 255) / kHeight + n, 0, 255);
            row[size_t(x) * 3 + 2] = (unsigned char)std::clamp(int((x ^ y) & 0xFF) / 2 + 64 + n, 0, 255);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes out what the compressor still buffers, so it must come before the file is
    // closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Data held by stdio may reach the disk only here, so a failed close counts as a failed file.
    return std::fclose(f) == 0;
}

double seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark that does not fall when memory is
// freed. For RUSAGE_CHILDREN it is the largest single child that has been waited for, not a sum.
long maxRssKb(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    // The modules are looked for in the bin folder beside the executable's own folder: /b/bench/x
    // gives /b/bin/.
    const fs::path exe = fs::canonical("/proc/self/exe");
    const std::string programDir = (exe.parent_path().parent_path() / "bin").string() + "/";
    char tmpl[] = "/tmp/orx_doc_bench_XXXXXX";
    // mkdtemp writes the final name into tmpl itself, so this must be a writable array and not a
    // string literal.
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    fs::create_directory(root / "pano_temp");
    fs::permissions(root / "pano_temp", fs::perms::owner_all);
    if (!bindRegistry(programDir, (root / "pano_temp").string() + "/")) {
        std::fprintf(stderr, "format modules not found under %s\n", programDir.c_str());
        return 1;
    }
    // atoi gives 0 for text that is no number, so "abc", "0" and "-3" all end up as one image.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : kCount;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.push_back((root / ("photo" + std::to_string(i) + ".jpg")).string());
        if (!writeJpeg(paths.back(), unsigned(i + 1)))
            return 1;
    }
    uintmax_t bytes = 0;
    for (auto& p : paths)
        bytes += fs::file_size(p);
    std::printf("%d JPEGs of %dx%d, %.1f MB in all\n", count, kWidth, kHeight, double(bytes) / 1e6);

    const bool haveDjpeg = std::system("command -v djpeg >/dev/null 2>&1") == 0;
    double djpegSeconds = -1;
    if (haveDjpeg) {
        // Each file costs a shell and a new djpeg process, and their start-up is part of this
        // time; the import runs inside one process.
        const auto t = std::chrono::steady_clock::now();
        for (auto& p : paths)
            if (std::system(("djpeg -outfile /dev/null '" + p + "'").c_str()) != 0)
                return 1;
        djpegSeconds = seconds(t);
    }

    // This mark already includes writing the JPEGs. If the import stays below it, both printed
    // figures are the same.
    const long rssBefore = maxRssKb(RUSAGE_SELF);
    double importSeconds;
    int imported, ww = 0, wh = 0;
    {
        orx::PanoramaBase doc(L"bench", 1);
        const auto t = std::chrono::steady_clock::now();
        doc.loadImages(&paths, false, nullptr, 3);
        // The time is taken before the scope ends, so destroying the document is not counted; the
        // figures below need the document alive.
        importSeconds = seconds(t);
        imported = doc.imageCount();
        if (imported) {
            ww = doc.image(0)->width;
            wh = doc.image(0)->height;
        }
    }
    // The document is gone by now, but the high-water mark still includes it.
    const long rssPeak = maxRssKb(RUSAGE_SELF);

    std::printf("import (loadImages, limit 3 MP): %d images -> %dx%d working copies\n", imported, ww, wh);
    std::printf("  %.2f s in all, %.3f s per image, peak RSS %.1f MB (%.1f MB before the import)\n", importSeconds,
                importSeconds / count, rssPeak / 1024.0, rssBefore / 1024.0);
    if (haveDjpeg)
        std::printf("djpeg decode to /dev/null: %.2f s in all, %.3f s per image, largest child RSS %.1f MB (the forking shell before exec dominates)\n",
                    djpegSeconds, djpegSeconds / count, maxRssKb(RUSAGE_CHILDREN) / 1024.0);
    else
        std::printf("djpeg not installed (package libjpeg-turbo-progs): no comparison\n");
    if (haveDjpeg && djpegSeconds > 0)
        std::printf("import / djpeg: %.2f\n", importSeconds / djpegSeconds);
    fs::remove_all(root);
    return imported == count ? 0 : 1;
}
