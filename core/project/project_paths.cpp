// Stored image names and finding the images again, and the lists a reader
// collects for the document's loadImages.

#include "core/project/project_file.h"

#include "app/shell/host/pano_interface.h"

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orx {

// Shared by both readers and indexed by image. A load fills the lists, and rawSettingsProc hands
// entries to loadImages, so two loads must not overlap. The readers empty s_names when they are
// done with it; the other two keep their contents until the next load.
std::vector<std::string> s_names;
std::vector<tpoint> s_dimensions;
std::vector<RawImageSettings> s_raws;

// The pointer belongs to s_names and is valid only until that list changes. An index out of range
// gives null.
const char* imgFilenameProc(int n)
{
    if (n < 0 || size_t(n) >= s_names.size())
        return nullptr;
    return s_names[size_t(n)].c_str();
}

RawImageSettings* rawSettingsProc(int n)
{
    if (n < 0 || size_t(n) >= s_raws.size())
        return nullptr;
    return &s_raws[size_t(n)];
}

// True only for a regular file that this process can open for reading; a directory or a pipe gives
// false.
bool FileExists(const char* path)
{
    if (!path || !*path)
        return false;
    // Non-blocking, so that a named pipe in a project cannot stall the load.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fstat looks at the file already open, so the answer cannot concern another file put at the
    // same path meanwhile.
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok;
}

// The entries are released with std::free, so they must come from malloc or its relatives. The
// vector itself stays with the caller.
void ProjectFile::clear_datavec(std::vector<char*>* list)
{
    if (!list)
        return;
    for (char* p : *list)
        if (p)
            std::free(p);
    list->clear();
}

namespace {

// The part before the last "/" (empty when there is none) and whether there is one.
std::string folderOf(const std::string& path, bool* hasSlash)
{
    // The flag separates "/a.jpg", in the root folder, from "a.jpg", without a folder; both give
    // an empty string.
    const size_t k = path.rfind('/');
    *hasSlash = k != std::string::npos;
    return *hasSlash ? path.substr(0, k) : std::string();
}

std::string fileNameOf(const std::string& path)
{
    const size_t k = path.rfind('/');
    return k == std::string::npos ? path : path.substr(k + 1);
}

std::string under(std::string folder, const std::string& path)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + fileNameOf(path);
}

} // namespace

// Gives the name to store for an image: the bare file name when it lies in the project's folder,
// otherwise the path unchanged. On failure a non-null out holds an empty string.
bool ProjectFile::getImgFileName(const char* projectPath, const char* imagePath, char* out)
{
    if (!out)
        return false;
    out[0] = 0;
    if (!projectPath || !imagePath)
        return false;
    const std::string image(imagePath);
    bool projectSlash = false, imageSlash = false;
    const std::string projectFolder = folderOf(projectPath, &projectSlash);
    const std::string imageFolder = folderOf(image, &imageSlash);
    // An exact comparison: on a case-sensitive file system a folder that
    // differs in letter case is another folder.
    std::string name = image;
    // Without the imageSlash test, two bare names would have equal empty folders and substr(1)
    // would cut "a.jpg" to ".jpg".
    if (projectFolder == imageFolder && imageSlash)
        name = image.substr(imageFolder.size() + 1);
    if (name.size() >= size_t(kProjectPathBufferSize))
        return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// Bare names are resolved against the process's current directory; a name with any slash, such as
// "sub/a.jpg", stays as it is.
void ProjectFile::expandPath(std::vector<std::string>& names)
{
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    if (ec)
        return;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    for (std::string& n : names)
        if (n.find('/') == std::string::npos)
            n = dir + n;
}

std::string ProjectFile::checkExistence(std::string path, std::string altFolder, bool ask)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!FileExists(path.c_str()) && !altFolder.empty())
        path = under(altFolder, path);
    if (FileExists(path.c_str()))
        return path;
    if (!ask)
        return {};
    // Asks until the file turns up or the answer is empty. Each answer replaces only the folder,
    // and altImagePath remembers the one that worked.
    for (;;) {
        if (!PanoInterface || !PanoInterface->panAlternativePath)
            return {};
        wchar_t answer[kHostPathBufferSize] = {};
        PanoInterface->panAlternativePath(path.c_str(), answer);
        answer[kHostPathBufferSize - 1] = 0;
        if (!answer[0])
            return {};
        const std::string folder = QString::fromWCharArray(answer).toUtf8().toStdString();
        path = under(folder, path);
        if (FileExists(path.c_str())) {
            altImagePath = folder;
            return path;
        }
    }
}

} // namespace orx
