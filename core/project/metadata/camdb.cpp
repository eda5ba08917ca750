#include "core/project/metadata/camdb.h"

#include "shared/file_utils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <unordered_set>

#include <unistd.h>

namespace orx {

CamDB* Digicams = nullptr;

namespace {

constexpr size_t kFieldBuffer = 1024;

// The leading number of text as the C library's atof reads it in the "C"
// locale; 0 when there is none or it is not finite.
double leadingNumber(const char* text)
{
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' || *text == '\v')
        ++text;
    if (*text == '+')
        ++text;
    double v = 0.0;
    const auto r = std::from_chars(text, text + std::strlen(text), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0.0;
    return v;
}

bool sameCamera(const _digicam& c, const std::string& exifMake, const std::string& exifModel)
{
    return c.exifMake == exifMake && c.exifModel == exifModel;
}

// The rules of get35mmFL for one camera: true with an answer.
bool answer(const _digicam& c, double* focal, double* focal35)
{
    if (*focal != 0.0) {
        double factor;
        if (c.useCropFactor && c.cropFactor != 0.0)
            factor = c.cropFactor;
        else if (c.focalMin != 0.0)
            factor = c.focal35Min / c.focalMin;
        else
            return false; // a camera edited into the list without a range
        *focal35 = *focal * factor;
        return true;
    }
    if (c.isFixedLens() && c.focalMin != 0.0) {
        *focal35 = c.focal35Min;
        *focal = c.focalMin;
        return true;
    }
    return false;
}

std::string formatLine(const _digicam& c)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed, std::ios::floatfield);
    s.precision(2);
    s << c.make << '\t' << c.model << '\t' << c.exifMake << '\t' << c.exifModel << '\t' << c.focalMin << '\t'
      << c.focalMax << '\t' << c.focal35Min << '\t' << c.focal35Max << '\t' << c.cropFactor << '\t'
      << (c.useCropFactor ? 1 : 0) << "\t\t\n";
    return s.str();
}

} // namespace

bool _digicam::operator<(const _digicam& b) const
{
    if (make.empty())
        return false;
    if (b.make.empty())
        return true;
    if (make == b.make) {
        if (model.empty())
            return false;
        if (b.model.empty())
            return true;
    }
    return make < b.make || (make == b.make && model < b.model);
}

CamDB::CamDB(const char* builtIn, const char* user)
    : builtInPath(builtIn ? builtIn : ""), userPath(user ? user : "")
{
    for (const std::string* p : {&builtInPath, &userPath}) {
        try {
            readDB(p->c_str());
        } catch (...) {
            // A damaged file leaves what was read before it.
        }
    }
}

bool CamDB::readnextCam(std::ifstream* in, int* invalid, _digicam* cam)
{
    char field[kFieldBuffer];
    size_t length = 0;
    int index = 0;
    char c;
    while (in->get(c)) {
        if (c == '\t') {
            field[length] = 0;
            switch (index) {
            case 0: cam->make = field; break;
            case 1: cam->model = field; break;
            case 2: cam->exifMake = field; break;
            case 3: cam->exifModel = field; break;
            case 4: cam->focalMin = leadingNumber(field); break;
            case 5: cam->focalMax = leadingNumber(field); break;
            case 6: cam->focal35Min = leadingNumber(field); break;
            case 7: cam->focal35Max = leadingNumber(field); break;
            case 8: {
                const double f = leadingNumber(field);
                cam->cropFactor = f == 0.0 ? 1.0 : f;
                break;
            }
            case 9: cam->useCropFactor = std::strtol(field, nullptr, 10) != 0; break;
            default: break;
            }
            if (index < 10)
                ++index;
            length = 0;
        } else if (c == '\n') {
            if (index < 8 || (cam->useCropFactor && cam->cropFactor == 0.0) ||
                (!cam->useCropFactor && (cam->focalMin == 0.0 || cam->focal35Min == 0.0)))
                *invalid = 1;
            return true;
        } else if (length < kFieldBuffer - 1) {
            field[length++] = c; // longer fields are cut at 1023 characters
        }
    }
    return false;
}

int CamDB::readDB(const char* path)
{
    std::ifstream in;
    if (path && *path)
        in.open(path, std::ios::binary);
    if (in.is_open()) {
        // A file far beyond any real camera list (a hostile or broken user
        // file) is not read: it would hold up the start.
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0);
        if (size < 0 || size > kMaxFileBytes)
            return 1;
        // The cameras already listed, by EXIF make and model: each line is
        // checked against them in constant time.
        std::unordered_set<std::string> known;
        known.reserve(cams.size() * 2);
        for (const _digicam& c : cams)
            known.insert(c.exifMake + '\t' + c.exifModel);
        _digicam cam;
        int invalid = 0;
        int lines = 0;
        while (lines++ < kMaxLines && readnextCam(&in, &invalid, &cam)) {
            if (!invalid && !cam.make.empty() && !cam.exifMake.empty() && !cam.exifModel.empty() &&
                known.insert(cam.exifMake + '\t' + cam.exifModel).second)
                cams.push_back(cam);
            invalid = 0;
            cam.make.clear();
        }
        if (in.bad())
            return 1;
    }
    sortDB();
    cacheValid = false;
    return 0;
}

void CamDB::sortDB()
{
    std::stable_sort(cams.begin(), cams.end());
}

int CamDB::getDigicam(std::string exifMake, std::string exifModel) const
{
    if (exifMake.empty() || exifModel.empty())
        return -1;
    for (size_t i = 0; i < cams.size(); ++i)
        if (sameCamera(cams[i], exifMake, exifModel))
            return int(i);
    return -1;
}

bool CamDB::getMakeModel(std::string exifMake, std::string exifModel, std::string* make, std::string* model) const
{
    if (!make || !model)
        return false;
    const int i = getDigicam(exifMake, exifModel);
    if (i < 0)
        return false;
    *make = cams[size_t(i)].make;
    *model = cams[size_t(i)].model;
    return true;
}

bool CamDB::get35mmFL(std::string exifMake, std::string exifModel, double* focal, double* focal35)
{
    if (exifMake.empty() || exifModel.empty() || !focal || !focal35)
        return false;
    if (cacheValid && sameCamera(cache, exifMake, exifModel) && answer(cache, focal, focal35))
        return true;
    for (const _digicam& c : cams)
        if (sameCamera(c, exifMake, exifModel) && answer(c, focal, focal35)) {
            cache = c;
            cacheValid = true;
            return true;
        }
    return false;
}

bool CamDB::setDigicam(_digicam* camera)
{
    if (!camera || camera->exifMake.empty() || camera->exifModel.empty())
        return false;
    if (!camera->useCropFactor && (camera->focalMin == 0.0 || camera->focalMax == 0.0 ||
                                   camera->focal35Min == 0.0 || camera->focal35Max == 0.0))
        return false;
    if (camera->useCropFactor && camera->cropFactor == 0.0)
        return false;
    const int i = getDigicam(camera->exifMake, camera->exifModel);
    if (i >= 0)
        cams[size_t(i)] = *camera;
    else
        cams.push_back(*camera);
    sortDB();
    return true;
}

CamDB* CamDB::copyCamDB(CamDB* source)
{
    CamDB* db = new CamDB();
    if (source) {
        db->builtInPath = source->builtInPath;
        db->userPath = source->userPath;
        db->cams = source->cams;
    }
    return db;
}

bool CamDB::saveDB(std::string path)
{
    cacheValid = false;
    if (path.empty())
        return false;
    const std::string fresh = path + "2";
    FILE* f = std::fopen(fresh.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (const _digicam& c : cams) {
        const std::string line = formatLine(c);
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
            ok = false;
            break;
        }
    }
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // rename replaces the old file in one step, so it is never missing.
    if (ok && std::rename(fresh.c_str(), path.c_str()) == 0)
        return true;
    tDeleteFile(fresh.c_str());
    return false;
}

void CamDB::setCams(std::vector<_digicam>* list)
{
    if (!list)
        return;
    cams = *list;
    sortDB();
    saveDB(builtInPath);
    saveDB(userPath);
}

} // namespace orx
