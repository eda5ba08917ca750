#pragma once
// What a project window needs of its document beyond the view state's
// reads: name, workflow status, image list, loading and the modified flag.

#include "core/preview/display_props.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orx {
class PanoramaBase;
}

class ProjectDocument : public orx::DisplayDocument {
public:
    virtual std::wstring name() const = 0;
    virtual int getStatus() const = 0;
    virtual int imageCount() const = 0;
    // UTF-8 paths. False when a file could not be read; what was loaded stays.
    virtual bool loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int mpsr) = 0;
    virtual bool isModified() const = 0;
    // Working pixels of the panorama and the scale from full size to them.
    virtual orx::tpoint panoramaSize() { return SizeUpdate(); }
    virtual double previewScale() const { return 1.0; }
    virtual void setEditMode(int mode) = 0;
    virtual int currentIndex() const { return 0; }
    virtual int imageX(int index) const = 0; // x placement in the strip, image pixels
    // 1 document project, 2 single-row panorama, 3 multi-row.
    virtual void setPanoMode(int mode) = 0;
    virtual std::string imagePath(int index) const = 0; // UTF-8
    // The document the renderer draws; owned by this object, never null.
    virtual orx::PanoramaBase* panorama() const = 0;
    // Content size of the image-selection view at a zoom level.
    orx::tpoint imgSelectExtent(int zoom) override;
};
