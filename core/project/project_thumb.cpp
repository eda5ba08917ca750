// The embedded thumbnail: drawing and compressing it on save, finding it in a
// file without loading the project.

#include "core/project/project_file.h"

#include "app/shell/host/pano_interface.h"
#include "core/document/panorama_base.h"
#include "core/image/alloc.h"

#include <cstring>
#include <exception>
#include <new>

namespace orx {

int thumb_width = 0;
ProjectFile::ThumbRenderProc ProjectFile::thumbRenderer = nullptr;

unsigned char* thumbLine(void* buffer, int y)
{
    if (!buffer || y < 0)
        return nullptr;
    return static_cast<unsigned char*>(buffer) + size_t(y) * size_t(thumb_width) * 4;
}

unsigned char* ProjectFile::getThumbScanline(int y)
{
    if (!thumbdata || y < 0 || y >= thumbheight)
        return nullptr;
    return reinterpret_cast<unsigned char*>(thumbdata + size_t(y) * size_t(thumbwidth));
}

bool ProjectFile::thumbSize(int panoWidth, int panoHeight, int* w, int* h)
{
    if (panoWidth <= 0 || panoHeight <= 0)
        return false;
    int64_t tw = panoWidth, th = panoHeight;
    if (panoWidth > kProjectThumbWidth || panoHeight > kProjectThumbHeight) {
        if (double(panoWidth) / double(panoHeight) < 5.0) {
            tw = int64_t(panoWidth) * kProjectThumbHeight / panoHeight;
            th = kProjectThumbHeight;
        } else {
            tw = kProjectThumbWidth;
            th = int64_t(panoHeight) * kProjectThumbWidth / panoWidth;
        }
    }
    tw = tw > kProjectThumbWidth ? kProjectThumbWidth : (tw < 1 ? 1 : tw);
    th = th > kProjectThumbHeight ? kProjectThumbHeight : (th < 1 ? 1 : th);
    *w = int(tw);
    *h = int(th);
    return true;
}

namespace {

void writeLength(std::ofstream* out, int32_t n) { out->write(reinterpret_cast<const char*>(&n), sizeof n); }

// Draws the thumbnail through the renderer and compresses it; null when
// anything fails. The statics describe the buffer only while this runs.
unsigned char* renderAndCompress(PanoramaBase* doc, int w, int h, int* length)
{
    uint32_t* pixels = nullptr;
    try {
        pixels = tuintAlloc(uint32_t(w) * uint32_t(h));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::memset(pixels, 0, size_t(w) * size_t(h) * 4);
    ProjectFile::thumbwidth = w;
    ProjectFile::thumbheight = h;
    ProjectFile::thumbdata = pixels;
    thumb_width = w;
    unsigned char* jpeg = nullptr;
    bool drawn = true;
    try {
        _trect rect{0, 0, w, h};
        ProjectFile::thumbRenderer(doc, &rect, pixels, thumbLine, w, h, w, h);
    } catch (const std::exception&) {
        drawn = false; // a file without thumbnail rather than no file
    }
    if (drawn && PanoInterface && PanoInterface->writeJPG2Mem)
        jpeg = PanoInterface->writeJPG2Mem(reinterpret_cast<unsigned char*>(pixels), w, h, length);
    ProjectFile::thumbdata = nullptr;
    ProjectFile::thumbwidth = ProjectFile::thumbheight = 0;
    tfree(pixels);
    return jpeg;
}

} // namespace

void ProjectFile::embedThumbnail(std::ofstream* out, PanoramaBase* doc)
{
    if (!out)
        return;
    int w = 0, h = 0;
    if (!doc || !thumbRenderer || !thumbSize(doc->panoWidth(), doc->panoHeight(), &w, &h)) {
        writeLength(out, 0);
        return;
    }
    int length = 0;
    unsigned char* jpeg = renderAndCompress(doc, w, h, &length);
    // Readers take a block above the limit for damage: store none instead.
    if (jpeg && length > 0 && length <= kProjectThumbMaxBytes) {
        writeLength(out, length);
        out->write(reinterpret_cast<const char*>(jpeg), length);
    } else {
        writeLength(out, 0);
    }
    if (jpeg && PanoInterface && PanoInterface->freeJPGMem)
        PanoInterface->freeJPGMem(jpeg);
}

unsigned char* ProjectFile::getProjectThumb(const char* path, int* length)
{
    if (!FileExists(path))
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    pano_header h{};
    in.read(reinterpret_cast<char*>(&h), sizeof h);
    if (in.gcount() != std::streamsize(sizeof h) || std::memcmp(h.magic, kProjectMagic, sizeof h.magic) != 0 ||
        h.version >= kProjectVersionLimit)
        return nullptr;

    // The settings blocks before the thumbnail, each present from its version
    // on (the order of the single-row layout's first section).
    const int v = h.version;
    std::streamoff skip = 0;
    if ((v > 23 && (h.optionsB & kOptBMultiRow)) || v > 26)
        skip += 256;               // flag block
    if (v > 29)
        skip += 107;               // GPS record
    if (v > 10)
        skip += 8;                 // output scale
    if (v > 6)
        skip += 4 + 8 + 8;         // single-row falloff
    if (v > 10)
        skip += 4 * 4;             // falloff and barrel modes
    if (v > 7)
        skip += 4 + 4 * 8;         // legacy block of four
    if (v > 8)
        skip += 4 + 9 * 8;         // legacy block of nine
    if (v > 16)
        skip += 8 + 4;             // focal length and search mode
    if (v < 3)
        return nullptr;            // no thumbnail before version 3

    in.seekg(skip, std::ios::cur);
    int32_t n = 0;
    in.read(reinterpret_cast<char*>(&n), sizeof n);
    if (in.gcount() != std::streamsize(sizeof n) || n < 1 || n > kProjectThumbMaxBytes)
        return nullptr;
    unsigned char* block = nullptr;
    try {
        block = palloc(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    in.read(reinterpret_cast<char*>(block), n);
    if (in.gcount() != n) {
        pfree(block);
        return nullptr;
    }
    if (length)
        *length = n;
    return block;
}

} // namespace orx
