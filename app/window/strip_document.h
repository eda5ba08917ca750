#pragma once
// A single-row project document that reads photographs through the image
// plug-ins of Qt into working copies of a fixed height and places them
// side by side in a panorama document of its own, which the renderer
// draws. It serves the project window when no format registry is bound:
// that document then cannot read files itself.

#include "app/window/project_document.h"

#include <memory>
#include <vector>

class StripDocument : public ProjectDocument {
public:
    explicit StripDocument(std::wstring name, int workingHeight = 400);
    ~StripDocument() override;

    orx::PanoramaBase* panorama() const override { return doc_.get(); }

    std::wstring name() const override { return name_; }
    int getStatus() const override { return paths_.empty() ? 0 : 1; }
    int imageCount() const override { return static_cast<int>(paths_.size()); }
    bool loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int mpsr) override;
    bool isModified() const override { return modified_; }
    void setEditMode(int mode) override { editMode_ = mode; }
    int editMode() const override { return editMode_; }
    int panoMode() const override { return panoMode_; }
    void setPanoMode(int mode) override { panoMode_ = mode == 1 ? 1 : 2; }
    int imageX(int index) const override;
    double previewScale() const override { return scale_; }

    orx::tpoint SizeUpdate() override;
    orx::PanTiltGeometry panTiltGeometry() const override;
    // The path of image i (UTF-8).
    const std::string& path(int index) const { return paths_[index]; }
    std::string imagePath(int index) const override
    {
        return index >= 0 && index < imageCount() ? paths_[index] : std::string();
    }
    // The error text of the last failed load.
    const std::wstring& lastError() const { return error_; }

private:
    std::wstring name_;
    int workingHeight_;
    std::unique_ptr<orx::PanoramaBase> doc_;
    std::vector<std::string> paths_;
    int width_ = 0; // of the strip
    double scale_ = 1.0;
    bool modified_ = false;
    int editMode_ = 0;
    int panoMode_ = 2;
    std::wstring error_;
};
