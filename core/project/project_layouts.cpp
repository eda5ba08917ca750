// The body writers and readers of the two project layouts. They come with the
// single-row and multi-row layouts; until then a save fails and a load
// reports the body as unreadable.

#include "core/project/project_file.h"

namespace orx {

int ProjectFile::saveSingleRow(const char*, PanoramaBase*, pano_header*)
{
    return 0; // the single-row body writer comes with the single-row layout
}

int ProjectFile::saveMultiRow(const char*, PanoramaMultiRow*, pano_header*)
{
    return 0; // the multi-row body writer comes with the multi-row layout
}

int ProjectFile::loadSingleRow(std::ifstream* in, pano_header*, PanoramaBase*, int*, char*, const char*)
{
    delete in;
    return kLoadDamaged; // the single-row body reader comes with the single-row layout
}

int ProjectFile::loadMultiRow(std::ifstream* in, const char*, pano_header*, PanoramaMultiRow*, int*, char*,
                              const char*)
{
    delete in;
    return kLoadDamaged; // the multi-row body reader comes with the multi-row layout
}

} // namespace orx
