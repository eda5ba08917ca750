#pragma once
// Small helpers shared by the document tests.

#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace orx::test {

// A w x h 8-bit image named name (its file name), uniform grey.
inline PanoImage* namedImage(const std::string& name, int w = 40, int h = 30)
{
    auto* p = new PanoImage(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        std::memset(p->rows[y], 0x40, size_t(w) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->rows[y][x * 4 + 3] = 0;
    p->fileName = name;
    return p;
}

// The order of a document as the file names' letters, e.g. "ABCD"; a star
// follows each selected image when withSelection is set.
inline std::string order(PanoramaBase& doc, bool withSelection = false)
{
    std::string s;
    for (int i = 0; i < doc.imageCount(); ++i) {
        s += doc.image(i)->fileName;
        if (withSelection && doc.image(i)->selected)
            s += '*';
    }
    return s;
}

// Files in a folder.
inline int fileCount(const std::filesystem::path& dir)
{
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        (void)e, ++n;
    return n;
}

} // namespace orx::test
