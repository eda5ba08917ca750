#pragma once
// The project window's view of the stitching document orx::PanoramaBase:
// status, name, loading and the reads of the view state. The renderer draws
// the document itself. Owns the document.

#include "app/window/project_document.h"

#include <memory>
#include <vector>

namespace orx {
class PanoramaBase;
class PanoImage;
} // namespace orx

class PanoramaDocument : public ProjectDocument {
public:
    // kind 2: a multi-row document; any other value a single-row one.
    PanoramaDocument(std::wstring name, int id, int kind = 0);
    ~PanoramaDocument() override;

    orx::PanoramaBase* panorama() const override { return doc_.get(); }

    std::wstring name() const override;
    int getStatus() const override;
    int imageCount() const override;
    bool loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int mpsr) override;
    bool isModified() const override;
    double previewScale() const override;
    void setEditMode(int mode) override;
    // The document's EditMode(mode, index); the mode is kept as this view's
    // whatever the document answers, as setEditMode does.
    bool EditMode(int mode, int index);
    int editMode() const override { return editMode_; }
    int currentIndex() const override;
    int imageX(int index) const override;
    int panoMode() const override;
    void setPanoMode(int mode) override;
    int status() const override { return getStatus(); }
    std::string imagePath(int index) const override;

    int displayMode() const override;
    // Replaces a single-row document by a multi-row one with the same name,
    // identifier, settings block and images (loaded again, their crop
    // circles kept). False when it is multi-row already or a file failed.
    bool becomeMultiRow(bool exifAutoRotate, int mpsr);

    orx::tpoint SizeUpdate() override;
    orx::PanTiltGeometry panTiltGeometry() const override;

private:
    std::unique_ptr<orx::PanoramaBase> doc_;
    int editMode_ = 0;
};
