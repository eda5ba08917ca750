#include "core/registration/single_row/detail/host.h"

#include "app/shell/host/pano_interface.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace orx::srdetail {

bool canceled() { return PanoInterface && PanoInterface->canceled && PanoInterface->canceled() != 0; }

void setProgress(int done, int total)
{
    if (PanoInterface && PanoInterface->setProgress)
        PanoInterface->setProgress(done, total);
}

void setStatus(const std::wstring& text)
{
    if (PanoInterface && PanoInterface->setStatus)
        PanoInterface->setStatus(text.c_str());
}

void clearProgress()
{
    if (PanoInterface && PanoInterface->clear)
        PanoInterface->clear();
}

bool askYes(const std::wstring& text, const std::wstring& title)
{
    if (!PanoInterface || !PanoInterface->messageBoxQuestion)
        return false;
    return PanoInterface->messageBoxQuestion(text.c_str(), title.c_str()) == kAnswerYes;
}

std::wstring tr(const char* text)
{
    return QCoreApplication::translate("OldSingleRowAlign", text).toStdWString();
}

std::wstring trf(const char* text, int a)
{
    wchar_t buf[512];
    if (std::swprintf(buf, 512, tr(text).c_str(), a) < 0)
        buf[0] = 0;
    return buf;
}

std::wstring trf(const char* text, int a, int b)
{
    wchar_t buf[512];
    if (std::swprintf(buf, 512, tr(text).c_str(), a, b) < 0)
        buf[0] = 0;
    return buf;
}

AlignSettings alignSettings()
{
    AlignSettings s;
    // MinOverlap 0 is never a stored value: the block was not filled from the
    // settings file, and the fixed defaults apply.
    if (!sconfig || (sconfig->MinOverlap == 0 && sconfig->MaxOverlap == 0))
        return s;
    s.minOverlap = std::clamp(sconfig->MinOverlap, 5, 40);
    s.maxOverlap = std::clamp(sconfig->MaxOverlap, 40, 95);
    s.maxVertOffset = std::clamp(sconfig->MaxVertOffset, 0, 30);
    if (std::isfinite(sconfig->FocalLength) && sconfig->FocalLength > 0.0)
        s.defaultFocal = sconfig->FocalLength;
    // The two reduced sizes are fixed values of the block; a block that was
    // never filled keeps the fixed ones.
    if (sconfig->MinFocalSweepSize >= 2)
        s.minSweepSize = sconfig->MinFocalSweepSize;
    if (sconfig->MinOffsetSearchSize >= 2)
        s.minOffsetSize = sconfig->MinOffsetSearchSize;
    return s;
}

} // namespace orx::srdetail
