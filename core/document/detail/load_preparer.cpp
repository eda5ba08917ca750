#include "core/document/detail/load_preparer.h"

#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <new>

namespace orx::detail {

LoadPreparer::~LoadPreparer()
{
    std::unique_ptr<PanoImage> copy;
    double scale = 0;
    // An image not taken back belongs to the caller, who still holds it.
    finish(&copy, &scale);
}

void LoadPreparer::start(PanoImage* image, double scale)
{
    std::unique_ptr<PanoImage> none;
    double unused = 0;
    finish(&none, &unused);
    image_ = image;
    scale_ = scale;
    thread_ = std::thread([this] {
        // The pool's loops run here like anywhere else: one started while
        // another thread's runs goes serially, with the same values.
        image_->clear_mask();
        if (scale_ <= 0)
            return;
        const int w = std::max(1, int(image_->width * scale_ + 0.5));
        const int h = std::max(1, int(image_->height * scale_ + 0.5));
        try {
            copy_.reset(image_->scale8bit(w, h, false, nullptr));
        } catch (const std::bad_alloc&) {
            copy_.reset(); // the document makes it again, and reports
        }
    });
}

PanoImage* LoadPreparer::finish(std::unique_ptr<PanoImage>* copy, double* scale)
{
    if (thread_.joinable())
        thread_.join();
    *copy = std::move(copy_);
    *scale = *copy ? scale_ : 0;
    scale_ = 0;
    PanoImage* image = image_;
    image_ = nullptr;
    return image;
}

} // namespace orx::detail
