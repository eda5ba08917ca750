#pragma once
// The full-size re-warp of one single-row photograph for the final render:
// init_rewarp reloads the photograph's full-size source, replays its edit
// history and mask, and prepares the plane projection and the fine-tune
// displacement maps of its two overlaps; rewarp_pixel then answers, for a
// position of the photograph's strip area (full-size pixels, origin at the
// photograph's top-left corner in the strip), the source pixel with every
// correction applied. One photograph is prepared at a time; the samplers may
// be called from several workers at once.

#include "core/blending/single_row_services.h"
#include "core/image/image_records.h"
#include "core/image/pixel_types.h"

#include <future>
#include <map>
#include <memory>

namespace orx {

class Overlap;
class PanoImage;
class PanoramaBase;
class SRPlaneProjection;
class timageMem;

// The displacement maps and overlaps getDetailsCoord reads (not owned).
struct _lrInfo {
    timageMem* leftMap = nullptr;  // overlap with the left neighbour; two floats dx, dy per pixel
    timageMem* rightMap = nullptr; // overlap with the right neighbour
    Overlap* left = nullptr;
    Overlap* right = nullptr;
};

class PanoramaRecalc;

struct _wpd_record : OxRenderer::RewarpRecord {
    PanoramaBase* doc = nullptr;
    SRPlaneProjection* projection = nullptr;
    PanoImage* source = nullptr;
    tInterpolationMode mode = IM_BILINEAR;
    int projectedWidth = 0;
    PanoramaRecalc* recalc = nullptr;
};

// Progress range of the blender's line loop over the prepared photograph.
extern int rec_progress_start;
extern int rec_progress_end;
extern int rec_prevprog;

class PanoramaRecalc : public OxRenderer::RewarpService {
public:
    explicit PanoramaRecalc(PanoramaBase* doc);
    ~PanoramaRecalc() override;
    PanoramaRecalc(const PanoramaRecalc&) = delete;
    PanoramaRecalc& operator=(const PanoramaRecalc&) = delete;

    // Null when image i does not exist or its source cannot be reloaded.
    _wpd_record* init_rewarp(int i, tInterpolationMode mode, int progressStart, int progressEnd) override;
    // The last photograph whose source init_rewarp could not read back, or -1.
    int unreadableSource() const { return unreadable_; }
    void exit_rewarp(OxRenderer::RewarpRecord* record) override;
    const OxRenderer::RewarpRecord* currentRecord() const override { return record_; }
    // All ones (no data) outside the photograph's valid columns.
    uint32_t rewarp_pixel(double x, double y) const override;
    uint64_t rewarp_pixel_16(double x, double y) const override;
    void rewarp_row(const _tpointd* positions, int n, uint32_t* out) const override;
    void rewarp_row_16(const _tpointd* positions, int n, uint64_t* out) const override;
    double previewScale() const override;
    bool reloadPhotograph(int i, PanoImage* photo, bool fullSize) override;
    // Reads the sources of the first photographs of the list on the pool, as
    // many as a memory allowance holds, for init_rewarp to take instead of
    // reading them itself; nothing on one core or for a single photograph.
    void preload(const std::vector<int>& photos) override;
    // Reads the first sources of the list (as preload chooses them) on
    // threads of their own, outside the pool, while the caller goes on;
    // preload and init_rewarp wait for them. Reading a source starts no
    // pool loop (one would run serially beside the caller's, by the pool's
    // rule, and give the same pixels).
    void prefetch(const std::vector<int>& photos) override;

    _lrInfo info;

private:
    int unreadable_ = -1;
    // Position after the fine-tune displacement and the left cut; false
    // outside the photograph.
    bool sourcePosition(double x, double y, double* sx, double* sy) const;
    // The run of rewarp_pixel(_16) when the source has the depth asked for
    // and the photograph is re-projected (not the flat task).
    template <typename Pixel, typename Word>
    void rewarpRun(const _tpointd* positions, int n, Word* out, Word empty) const;
    void freeMaps();
    // The temporary file photograph i is reloaded from and its pixel type.
    bool sourceFile(int i, _TmpImgFile* file, tPixelType* type) const;
    // The photographs preload would read ahead of photos, with their files.
    struct SourceJob {
        int photo;
        _TmpImgFile file;
        tPixelType type;
    };
    std::vector<SourceJob> aheadJobs(const std::vector<int>& photos) const;
    // Waits for the background reads and keeps their sources in preloaded_.
    void collectPrefetched();

    PanoramaBase* doc_;
    _wpd_record* record_ = nullptr;
    std::map<int, std::unique_ptr<PanoImage>> preloaded_;
    std::map<int, std::future<std::unique_ptr<PanoImage>>> prefetched_;
};

// Adds the fine-tune displacement at (x, y) (full-size pixels; scale =
// working / full size) to *outX, *outY, which the caller preset to x, y
// expressed through the working grid.
void getDetailsCoord(_lrInfo* info, double x, double y, double* outX, double* outY, double scale);

} // namespace orx
