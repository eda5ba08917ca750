/*
 * Converts pixels in place between an image's own colour profile, the monitor's and sRGB, using
 * Little CMS. init() loads the monitor profile into static state that later objects borrow, so it
 * belongs before the first object, and exit() after the last one is destroyed. An object gets its
 * working profile from setMemoryInputProfile(), which rebuilds both of its transforms. The
 * rectangle calls then pack their arguments into a context, cut the area to the image and run it
 * row by row, on the calling thread or split over the cores.
 */
#include "io/color_management.h"

#include "core/image/alloc.h"
#include "core/image/thread_pool.h"
#include "io/detail/fast_bgra_path.h"
#include "io/detail/profile_info.h"
#include "platform/system/display_profile.h"

#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orx {

// Both switches are static and so act on all objects at once. The general applyTransform() and
// applyTransformLine() do not look at them.
bool ColorManagement::cmsEnabled = true;
bool ColorManagement::displayTransformEnabled = true;
cmsHPROFILE ColorManagement::hMonitorProfile = nullptr;
std::wstring ColorManagement::monitorProfileDescription;

namespace {

std::wstring noProfileText()
{
    return QCoreApplication::translate("ColorManagement", "keines (sRGB)").toStdWString();
}

// Context of the multi-threaded rectangle transforms, in the order the loop body reads it.
struct MTContext {
    QImage* image;
    void* context;
    // If set, this callback supplies the row addresses and image is not consulted. With several
    // threads it is called from all of them, so it must allow that.
    ColorManagement::LineFn line;
    int width, height, bytesPerPixel;
    int left, top, right, bottom;
    int threads;
    cmsHTRANSFORM transform;
};

unsigned char* rowOf(const MTContext& c, int y)
{
    if (c.line) return c.line(c.context, y);
    return c.image ? c.image->scanLine(y) : nullptr;
}

void transformRow(const MTContext& c, int y)
{
    unsigned char* row = rowOf(c, y);
    if (row == nullptr) return;
    unsigned char* start = row + static_cast<size_t>(c.bytesPerPixel) * static_cast<size_t>(c.left);
    // Source and destination are the same memory, so the transform must use equal pixel sizes for
    // input and output. The count is in pixels, not bytes.
    cmsDoTransform(c.transform, start, start, static_cast<cmsUInt32Number>(c.right - c.left));
}

// Clamps the rectangle to the image; false when nothing is left.
bool clampRect(int width, int height, int& left, int& top, int& right, int& bottom)
{
    // std::clamp needs a lower bound not above the upper one, hence the max for a negative size.
    left = std::clamp(left, 0, std::max(width, 0));
    right = std::clamp(right, 0, std::max(width, 0));
    top = std::clamp(top, 0, std::max(height, 0));
    bottom = std::clamp(bottom, 0, std::max(height, 0));
    return right > left && bottom > top;
}

void runRect(MTContext& c, bool multiThreaded)
{
    if (!clampRect(c.width, c.height, c.left, c.top, c.right, c.bottom)) return;
    if (!multiThreaded) {
        for (int y = c.top; y < c.bottom; ++y) transformRow(c, y);
        return;
    }
    c.threads = FuncThread::numberOfCores();
    multiThreadedLoop(mt_display_transform, &c, 0, 0, c.threads, nullptr, 0, 0, 1, c.threads);
}

} // namespace

void mt_display_transform(int thread, void* context)
{
    const auto& c = *static_cast<const MTContext*>(context);
    const int rows = c.bottom - c.top;
    // The added 1 makes the strips cover all rows despite the integer division: 100 rows on 8
    // threads give d = 13, and the last thread does rows 91 to 99. With few rows the late threads
    // get from at or past to and do nothing.
    const int d = rows / c.threads + 1;
    const int from = c.top + thread * d;
    const int to = c.top + std::min((thread + 1) * d, rows);
    for (int y = from; y < to; ++y) transformRow(c, y);
}

void ColorManagement::init()
{
    detail::ensureFastBGRAPathInstalled();
    hMonitorProfile = nullptr;
    monitorProfileDescription = noProfileText();
    const std::vector<unsigned char> icc = platform::displayICCProfile();
    // The text for a missing profile was set first, so it stays valid for no data, oversized data
    // and data that cannot be opened.
    if (icc.empty() || icc.size() > 999999) return;
    // Little CMS keeps its own copy of the bytes, so the profile may outlive the local vector.
    hMonitorProfile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (hMonitorProfile) monitorProfileDescription = getProfileInfo(hMonitorProfile, cmsInfoDescription);
}

void ColorManagement::exit()
{
    // The destructor recognises a borrowed profile by comparing it with hMonitorProfile. Once that
    // is null the comparison no longer works, so objects using the monitor profile must be gone by
    // now.
    if (hMonitorProfile) cmsCloseProfile(hMonitorProfile);
    hMonitorProfile = nullptr;
}

ColorManagement::ColorManagement()
{
    detail::ensureFastBGRAPathInstalled();
    m_displayProfile = hMonitorProfile ? hMonitorProfile : cmsCreate_sRGBProfile();
    m_sRGBProfile = cmsCreate_sRGBProfile();
    initTransform();
}

ColorManagement::~ColorManagement()
{
    if (m_displayTransform) cmsDeleteTransform(m_displayTransform);
    if (m_toSRGBTransform) cmsDeleteTransform(m_toSRGBTransform);
    if (m_workingProfile) cmsCloseProfile(m_workingProfile);
    if (m_displayProfile && m_displayProfile != hMonitorProfile) cmsCloseProfile(m_displayProfile);
    if (m_sRGBProfile) cmsCloseProfile(m_sRGBProfile);
    tfree(m_profileBytes);
}

// Must run after each change of a profile, as a transform is fixed once created. Without a working
// profile both stay null, and the apply methods treat a null transform as nothing to do.
void ColorManagement::initTransform()
{
    if (m_displayTransform) cmsDeleteTransform(m_displayTransform);
    if (m_toSRGBTransform) cmsDeleteTransform(m_toSRGBTransform);
    m_displayTransform = m_toSRGBTransform = nullptr;
    if (m_workingProfile == nullptr) return;
    if (m_displayProfile)
        m_displayTransform = cmsCreateTransform(m_workingProfile, TYPE_BGRA_8, m_displayProfile, TYPE_BGRA_8,
                                                INTENT_PERCEPTUAL, 0);
    if (m_sRGBProfile)
        m_toSRGBTransform = cmsCreateTransform(m_workingProfile, TYPE_BGRA_8, m_sRGBProfile, TYPE_BGRA_8,
                                               INTENT_PERCEPTUAL, 0);
}

// Replaces the working profile and keeps a copy of its bytes for compareMemoryProfile(). The old
// copy is freed first, so icc must not be the pointer that getMemoryInputProfile() returned for
// this object.
void ColorManagement::setMemoryInputProfile(const unsigned char* icc, int length)
{
    if (m_workingProfile) cmsCloseProfile(m_workingProfile);
    m_workingProfile = nullptr;
    tfree(m_profileBytes);
    m_profileBytes = nullptr;
    m_profileLength = 0;
    if (icc && length > 0) {
        m_workingProfile = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(length));
        m_profileBytes = static_cast<unsigned char*>(talloc(static_cast<unsigned>(length)));
        std::memcpy(m_profileBytes, icc, static_cast<size_t>(length));
        m_profileLength = length;
    }
    // Missing and unreadable data both end with sRGB. Unreadable bytes are still remembered, so a
    // comparison with the same data reports a match.
    if (m_workingProfile == nullptr) m_workingProfile = cmsCreate_sRGBProfile();
    initTransform();
}

bool ColorManagement::compareMemoryProfile(const unsigned char* icc, int length) const
{
    // Two absent profiles are equal, an absent and a present one are not. Beyond that the length
    // is compared first, so memcmp stays within both blocks.
    const bool givenAbsent = icc == nullptr || length <= 0;
    const bool keptAbsent = m_profileBytes == nullptr;
    if (givenAbsent || keptAbsent) return givenAbsent == keptAbsent;
    return length == m_profileLength && std::memcmp(icc, m_profileBytes, static_cast<size_t>(length)) == 0;
}

void ColorManagement::getMemoryInputProfile(unsigned char** icc, int* length) const
{
    // The pointer handed out still belongs to this object and ends with the next
    // setMemoryInputProfile() or the destructor.
    if (icc == nullptr || length == nullptr) return;
    *icc = m_profileBytes;
    *length = m_profileLength;
}

// Without icc data the source is sRGB; data that cannot be opened gives null instead of that
// fallback. format applies to both sides, and the caller must delete the returned transform.
cmsHTRANSFORM ColorManagement::createMemoryProfileToInputTransform(const unsigned char* icc, int length,
                                                                  unsigned format) const
{
    if (m_workingProfile == nullptr) return nullptr;
    cmsHPROFILE source = m_sRGBProfile;
    cmsHPROFILE opened = nullptr;
    if (icc && length > 0) {
        opened = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(length));
        if (opened == nullptr) return nullptr;
        source = opened;
    }
    cmsHTRANSFORM t = source ? cmsCreateTransform(source, format, m_workingProfile, format, INTENT_PERCEPTUAL, 0) : nullptr;
    // A finished transform no longer needs its profiles, so the temporary one can be closed at
    // once.
    if (opened) cmsCloseProfile(opened);
    return t;
}

cmsHTRANSFORM ColorManagement::getDisplayTransform() const
{
    return displayTransformEnabled ? m_displayTransform : nullptr;
}

void ColorManagement::applyTransformLine(void* transform, unsigned char* line, int from, int to)
{
    // from and to are pixel indexes with to excluded, at 4 bytes per pixel. There is no check
    // against the line's end; the caller must keep to within it.
    if (transform == nullptr || line == nullptr || from < 0 || to <= from) return;
    unsigned char* start = line + 4 * static_cast<size_t>(from);
    cmsDoTransform(transform, start, start, static_cast<cmsUInt32Number>(to - from));
}

void ColorManagement::applyDisplayTransformLine(unsigned char* line, int from, int to) const
{
    if (!cmsEnabled || !displayTransformEnabled || m_displayTransform == nullptr) return;
    applyTransformLine(m_displayTransform, line, from, to);
}

void ColorManagement::applyTransform(void* transform, void* context, LineFn line, int width, int height, int left,
                                     int top, int right, int bottom, int bytesPerPixel, bool multiThreaded)
{
    if (transform == nullptr || line == nullptr || bytesPerPixel <= 0) return;
    // Filled by position, so the order of the MTContext fields must not change without this line
    // and the one for QImage.
    MTContext c{nullptr, context, line, width, height, bytesPerPixel, left, top, right, bottom, 1, transform};
    runRect(c, multiThreaded);
}

void ColorManagement::applyDisplayTransform(void* context, LineFn line, int width, int height, int left, int top,
                                            int right, int bottom, bool multiThreaded) const
{
    if (!cmsEnabled || !displayTransformEnabled || m_displayTransform == nullptr) return;
    applyTransform(m_displayTransform, context, line, width, height, left, top, right, bottom, 4, multiThreaded);
}

void ColorManagement::applyDisplayTransform(void* transform, QImage* image, int left, int top, int right,
                                            int bottom, bool multiThreaded)
{
    if (!cmsEnabled || !displayTransformEnabled || transform == nullptr) return;
    // Only 32-bit images fit the 4 bytes per pixel used below; others are left unconverted.
    if (image == nullptr || image->isNull() || image->depth() != 32) return;
    MTContext c{image, nullptr, nullptr, image->width(), image->height(), 4, left, top, right, bottom, 1, transform};
    runRect(c, multiThreaded);
}

void ColorManagement::applyDisplayTransform(QImage* image, int left, int top, int right, int bottom,
                                            bool multiThreaded) const
{
    applyDisplayTransform(m_displayTransform, image, left, top, right, bottom, multiThreaded);
}

std::wstring ColorManagement::getProfileInfo(void* profile, cmsInfoType info)
{
    return detail::profileInfoForLocale(profile, info, QLocale::system().name());
}

namespace detail {

std::wstring profileInfoForLocale(void* profile, cmsInfoType info, const QString& localeName)
{
    if (profile == nullptr) return noProfileText();
    // English and US remain unless the name has exactly two parts: "de_DE" gives de and DE, while
    // "C" or "zh_Hans_CN" keeps the defaults.
    QByteArray language("en"), country("US");
    const QStringList parts = localeName.split(QLatin1Char('_'));
    if (parts.size() == 2) {
        if (parts[1].size() == 2) country = parts[1].toLatin1();
        if (parts[0].size() == 2) language = parts[0].toLatin1();
    }
    // The first call only asks for the size, which is in bytes. The buffer is therefore divided by
    // the character size, and two extra zeroed characters guarantee an end for the string: 40
    // bytes with 4-byte characters give 12 elements.
    const cmsUInt32Number size = cmsGetProfileInfo(profile, info, language.constData(), country.constData(), nullptr, 0);
    if (size == 0) return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (cmsGetProfileInfo(profile, info, language.constData(), country.constData(), buffer.data(), size) == 0) return {};
    return std::wstring(buffer.data());
}

} // namespace detail
} // namespace orx
