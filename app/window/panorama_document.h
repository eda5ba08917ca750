#pragma once
// The project window's view of the stitching document orx::PanoramaBase:
// working images as 32-bit pictures placed where the document puts them
// (16-bit images through the high byte of each channel), status, name and
// loading. Owns the document.

#include "app/window/project_document.h"

#include <QImage>

#include <memory>
#include <vector>

namespace orx {
class PanoramaBase;
class PanoImage;
} // namespace orx

class PanoramaDocument : public ProjectDocument {
public:
    PanoramaDocument(std::wstring name, int id);
    ~PanoramaDocument() override;

    orx::PanoramaBase* panorama() const { return doc_.get(); }

    std::wstring name() const override;
    int getStatus() const override;
    int imageCount() const override;
    bool loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int mpsr) override;
    bool isModified() const override;
    double previewScale() const override;
    void setEditMode(int mode) override;
    int editMode() const override { return editMode_; }
    int currentIndex() const override;
    int imageX(int index) const override;
    int panoMode() const override;
    void setPanoMode(int mode) override;
    int status() const override { return getStatus(); }
    std::string imagePath(int index) const override;

    orx::tpoint SizeUpdate() override;
    int workingImageCount() const override { return imageCount(); }
    orx::StripImage workingImage(int index) const override;
    orx::PanTiltGeometry panTiltGeometry() const override;
    void applyDisplayTransform(QImage* canvas) override;

private:
    struct Cached {
        const orx::PanoImage* source = nullptr;
        QImage picture;
    };
    const QImage* picture(int index) const;

    std::unique_ptr<orx::PanoramaBase> doc_;
    mutable std::vector<Cached> cache_;
    int editMode_ = 0;
};
