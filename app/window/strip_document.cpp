#include "app/window/strip_document.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

StripDocument::StripDocument(std::wstring name, int workingHeight)
    : name_(std::move(name)), workingHeight_(workingHeight > 0 ? workingHeight : 400)
{
}

bool StripDocument::loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int)
{
    for (const std::string& p : paths) {
        QImageReader reader(QString::fromStdString(p));
        reader.setAutoTransform(exifAutoRotate);
        const QSize size = reader.size();
        // Hostile headers: refuse sizes a working copy cannot come from.
        if (!size.isValid() || size.width() <= 0 || size.height() <= 0
            || static_cast<long long>(size.width()) * size.height() > 400'000'000LL) {
            error_ = L"Mindestens eine Datei konnte nicht als Bild geladen werden.";
            return false;
        }
        QImage img = reader.read();
        if (img.isNull()) {
            error_ = L"Mindestens eine Datei konnte nicht als Bild geladen werden.";
            return false;
        }
        scale_ = double(workingHeight_) / img.height();
        const int w = std::max(1, static_cast<int>(img.width() * scale_ + 0.5));
        QImage working = img.scaled(w, workingHeight_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
        x_.push_back(x_.empty() ? 0 : x_.back() + images_.back().width());
        images_.push_back(std::move(working));
        paths_.push_back(p);
        modified_ = true;
    }
    return true;
}

int StripDocument::imageX(int index) const
{
    return index >= 0 && index < imageCount() ? x_[index] : 0;
}

orx::tpoint StripDocument::SizeUpdate()
{
    if (images_.empty())
        return {};
    return {x_.back() + images_.back().width(), workingHeight_};
}

orx::StripImage StripDocument::workingImage(int index) const
{
    if (index < 0 || index >= imageCount())
        return {};
    return {&images_[index], x_[index], 0, false};
}

orx::PanTiltGeometry StripDocument::panTiltGeometry() const
{
    orx::PanTiltGeometry g;
    g.panoMode = panoMode_;
    const orx::tpoint s = const_cast<StripDocument*>(this)->SizeUpdate();
    g.width = s.x;
    g.height = s.y;
    g.horizon = 0.5;
    // A 50 mm lens on a 36 x 24 mm frame until the lens data is read.
    double mw = 0;
    for (const QImage& i : images_)
        mw += i.width();
    g.meanWidth = images_.empty() ? 0 : mw / images_.size();
    g.meanHeight = workingHeight_;
    g.sensorWidth = 36;
    g.sensorHeight = 24;
    g.focal = 50;
    const double f = std::sqrt(g.meanWidth * g.meanWidth + g.meanHeight * g.meanHeight)
                     / std::sqrt(36.0 * 36 + 24 * 24) * 50;
    g.hfov = f > 0 ? 2 * std::atan(s.x / (2 * f)) * 180 / 3.14159265358979 : 0;
    return g;
}
