#pragma once
// Work on a photograph the load has read that needs no document state: its
// transparency cleared and, once the working scale is fixed, its 8-bit
// working copy. It runs on a thread of its own while the calling (GUI)
// thread reads the next file through the format registry, which only that
// thread may use; the document adds the photograph afterwards, in order.

#include <memory>
#include <thread>

namespace orx {
class PanoImage;
}

namespace orx::detail {

class LoadPreparer {
public:
    LoadPreparer() = default;
    LoadPreparer(const LoadPreparer&) = delete;
    LoadPreparer& operator=(const LoadPreparer&) = delete;
    ~LoadPreparer();

    // Starts on image (which nobody else touches until finish): clear_mask,
    // then with scale > 0 the working copy at that scale. One at a time.
    void start(PanoImage* image, double scale);
    // Waits for the started work. Returns image, now with its mask cleared,
    // or null when none was started; *copy takes the working copy (null when
    // none was asked for or memory ran out) and *scale the scale it has.
    PanoImage* finish(std::unique_ptr<PanoImage>* copy, double* scale);

private:
    std::thread thread_;
    PanoImage* image_ = nullptr;
    std::unique_ptr<PanoImage> copy_;
    double scale_ = 0;
};

} // namespace orx::detail
