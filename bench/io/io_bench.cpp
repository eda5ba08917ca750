// Decode and encode speed of JPEG, TIFF and PNG through the format-module
// interface (the registry and the built formats module), against
// ImageMagick's convert on the same pixels and files. Prints megapixels a
// second; the best of several runs counts.

#include "io/image_io.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Pixels lie row after row without padding, so a row starts at y * width * bpp. line() is static
// with an untyped self so that it can serve as a row callback; self must point to an Image, and
// the returned pointer holds only while the vector is not resized. Rows outside the image give
// null.
struct Image {
    int width, height, bpp;
    std::vector<unsigned char> pixels;
    static unsigned char* line(void* self, int y)
    {
        auto* img = static_cast<Image*>(self);
        return y >= 0 && y < img->height ? img->pixels.data() + size_t(y) * size_t(img->width) * size_t(img->bpp) : nullptr;
    }
};

// A photograph-like picture: smooth gradients, soft detail and a little noise.
Image synthetic(int w, int h)
{
    Image img{w, h, 4, std::vector<unsigned char>(size_t(w) * size_t(h) * 4)};
    uint32_t s = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps, and the fixed seed makes the noise the same in every run.
            // The top three bits give 0 to 7, so n lies between -4 and 3.
            s = s * 1664525u + 1013904223u;
            const int n = int(s >> 29) - 4;
            unsigned char* p = img.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // The clamp is needed at the ends of the gradient: at x = 3999 of 4000 the ramp is
            // 254, and noise of 3 would give 257, which the cast would wrap to 1.
            p[0] = (unsigned char)std::clamp(x * 255 / w + n, 0, 255);
            p[1] = (unsigned char)std::clamp(y * 255 / h + ((x / 40 + y / 40) % 2) * 30 + n, 0, 255);
            p[2] = (unsigned char)std::clamp(128 + int(100 * std::sin(x * 0.01) * std::cos(y * 0.013)) + n, 0, 255);
            p[3] = 0;
        }
    return img;
}

// Keeps the shortest run, the one least disturbed by other load. The first run that returns false
// ends the measurement with -1, which main divides into the 12 MP, so a failed module encode or
// decode prints as -12.0.
double seconds(const std::function<bool()>& f, int runs)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!f())
            return -1;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The time includes starting the shell and the program, which is why main measures that cost
// separately. A non-zero exit status counts as failure.
double shell(const std::string& cmd, int runs)
{
    return seconds([&] { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }, runs);
}

void writePpm(const Image& img, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
    std::vector<unsigned char> row(size_t(img.width) * 3);
    for (int y = 0; y < img.height; ++y) {
        const unsigned char* p = img.pixels.data() + size_t(y) * size_t(img.width) * 4;
        for (int x = 0; x < img.width; ++x) {
            // The picture is stored blue first while P6 wants red first, so the bytes are swapped;
            // the fourth byte is dropped.
            row[size_t(x) * 3] = p[x * 4 + 2];
            row[size_t(x) * 3 + 1] = p[x * 4 + 1];
            row[size_t(x) * 3 + 2] = p[x * 4];
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int w = 4000, h = 3000, runs = 3;
    const double mp = w * double(h) / 1e6;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orx-io-bench";
    std::filesystem::create_directories(dir);

    orx::ImageIOHost host;
    std::string prog = ORX_IO_MODULE_DIR;
    // Keeps everything up to and including the last slash, so "/a/b/formats" gives "/a/b/".
    // Without a slash, npos + 1 wraps to 0 and the result is empty.
    host.programDir = StringToWStringFile(prog.substr(0, prog.rfind('/') + 1));
    host.showError = [](const std::wstring&, const std::wstring&) {};
    ImageIO io(nullptr, nullptr, host);

    int pngId = -1;
    for (int i = 0; i < io.formatCount(); ++i)
        if (io.getFileFormatName(i) == "Portable Network Graphics (PNG)")
            pngId = i;
    Image img = synthetic(w, h);
    // Decoded rows are written through Image::line, so the buffer needs its full size beforehand.
    Image back{w, h, 4, std::vector<unsigned char>(img.pixels.size())};
    orx::_SimpleImage src{w, h, 4, &img, Image::line, nullptr};
    const std::string ppm = (dir / "in.ppm").string();
    writePpm(img, ppm);
    const std::string tiny = (dir / "tiny.ppm").string();
    writePpm(synthetic(8, 8), tiny);

    std::printf("Image I/O speed, %d x %d (%.0f MP) 8-bit RGB, best of %d runs, megapixels per second\n", w, h, mp, runs);
    std::printf("%-34s %10s %10s\n", "", "encode", "decode");

    struct Fmt {
        const char* label;
        int id;
        const char* ext;
        const char* imOptions;
    } fmts[] = {{"JPEG (quality 90)", io.jpegId, "jpg", "-quality 90"},
                {"TIFF (LZW, predictor, RGBA)", io.tiffId, "tif", "-alpha on -compress lzw -define tiff:predictor=2"},
                {"PNG (deflate 6, RGBA)", pngId, "png", "-alpha on -define png:compression-level=6"}};
    // The encode must come first: both the module's decode and convert's decode read the file it
    // leaves, so the two decoders work on identical input.
    for (const Fmt& f : fmts) {
        const std::string ours = (dir / (std::string("ours.") + f.ext)).string();
        const double enc = seconds([&] { return io.saveLines(&src, nullptr, ours.c_str(), f.id, nullptr, nullptr, 0); }, runs);
        const double dec = seconds(
            [&] {
                orx::_PreviewStruct pv;
                orx::LoadTarget t{&back, nullptr, nullptr};
                return io.LoadImgRow(ours.c_str(), Image::line, &t, w, h, true, &pv, 0, 1, nullptr, false, nullptr);
            },
            runs);
        std::printf("%-34s %10.1f %10.1f\n", (std::string("module: ") + f.label).c_str(), mp / enc, mp / dec);

        const std::string theirs = (dir / (std::string("im.") + f.ext)).string();
        // The second value is put before the command as a shell variable assignment, limiting
        // convert to one thread. Both passes write the same output file, so the size printed below
        // is that of the second.
        for (const char* limit : {"", "MAGICK_THREAD_LIMIT=1 "}) {
            // Start-up and reading the PPM are subtracted from the encode; start-up from the decode.
            const double start = shell(std::string(limit) + "convert " + tiny + " null:", runs);
            const double readPpm = shell(std::string(limit) + "convert " + ppm + " null:", runs);
            const double imEnc = shell(std::string(limit) + "convert " + ppm + " " + f.imOptions + " " + theirs, runs);
            const double imDec = shell(std::string(limit) + "convert " + ours + " null:", runs);
            // With 0.5 s for the encode and 0.1 s for reading the PPM, the rate is 12 / 0.4 = 30.
            // The times come from separate runs, so noise can make a difference zero or negative;
            // the floor of 1e-6 keeps the divisor positive.
            std::printf("%-34s %10.1f %10.1f\n",
                        (std::string("convert") + (*limit ? " (1 thread): " : ": ") + f.label).c_str(),
                        mp / std::max(1e-6, imEnc - readPpm), mp / std::max(1e-6, imDec - start));
        }
        std::printf("%-34s %10.1f MB (ours) %10.1f MB (convert)\n", "  file size",
                    std::filesystem::file_size(ours) / 1e6, std::filesystem::file_size(theirs) / 1e6);
    }
    // This comes last because the size lines above still need the encoded files.
    std::filesystem::remove_all(dir);
    return 0;
}
