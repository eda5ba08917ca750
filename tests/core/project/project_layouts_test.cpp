// The two project layouts end to end: documents saved at every level and
// reopened, saved again to the same bytes; files of older versions built
// from the layout; damaged files, which must give code 5 and leave the
// document as it was.

#include "app/shell/host/host_hooks.h"
#include "core/blending/binary_image.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/image/bmp_io.h"
#include "core/project/layers/layer_images.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/blending/disk_stream_image.h"
#include "core/project/project_file.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "core/registration/single_row/overlap.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <csignal>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orx {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Takes projects through save and load in both layouts, and feeds the loader files that are old,
// cut short or patched. The Layouts fixture writes three small photographs into a temporary
// folder, and fill builds a document of a chosen save level from them. In place of the real
// stitch, recordingStitch notes in g_stitch what the loader passed on and rebuilds a RoundDoc's
// overlaps from it, so the document can be saved again and compared byte for byte. Patched files
// are made by finding a known run of bytes in a sound project and replacing it, and loadBytes then
// reports the load code and whether the document stayed as new. The fixture changes process-wide
// state, namely the current folder, the host and the stitch function, so its set-up and tear-down
// have to match.
std::string i32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Like i32, this gives the bytes as they lie in memory. The file stores its numbers in the same
// form, so strings built this way can be searched for in a saved project and put in place of
// others.
std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Offset of the first byte where two files differ; -1 when they are equal.
long firstDifference(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    // When one string is the beginning of the other, the shorter length is the first difference:
    // "abc" and "abcd" give 3.
    return a.size() == b.size() ? -1 : long(n);
}

// What the reader hands to the stitch.
struct StitchCall {
    // calls adds up over several loads, while the other fields hold what the latest call was
    // given. A test that expects one call therefore has to reset the record before it loads.
    int calls = 0;
    bool is360 = false, fromProject = false, newAligner = false, hadBlend = false;
    std::vector<std::vector<_tileoffset>> tiles;
    std::vector<std::pair<int, int>> blend;
    // Taken at the moment of the call, since the count after the load could not tell whether the
    // closing image was added before the stitch or after it.
    int imagesAtStitch = 0;
};
// Global because recordingStitch is a free function installed through a static pointer, and has no
// fixture object to write to.
StitchCall g_stitch;

// A document whose overlaps the test builds, as the stitch would from the
// stored tiles.
class RoundDoc : public PanoramaBase {
public:
    RoundDoc() : PanoramaBase(L"p", 1) {}
    // The render of a reopened project: a result to replay its history on.
    int Render() override
    {
        // A result that is already there is kept, so an edited one is not replaced by an empty
        // picture. The 40 x 20 size matters to the resize tests below, which tell from it whether
        // a stored resize was replayed.
        if (!result_)
            result_ = new PanoImage(40, 20, PT_BGRA8);
        return 1;
    }
    void setResult(PanoImage* p) { result_ = p; }
    void buildOverlaps(const std::vector<std::vector<_tileoffset>>& tiles,
                       const std::vector<std::pair<int, int>>& blend)
    {
        // The document holds its overlaps as raw pointers, so the earlier ones have to be deleted
        // before the list is emptied. That happens whenever a document is given new overlaps.
        for (Overlap* o : overlaps_)
            delete o;
        overlaps_.clear();
        // Overlap i joins images i and i + 1, so four images give three overlaps. Writing the test
        // as i + 1 < count also gives no overlap for an empty document.
        for (int i = 0; i + 1 < imageCount(); ++i) {
            auto* o = new Overlap(image(i), image(i + 1), false, i, imageCount() - 1);
            // The lists may be shorter than the number of overlaps. An overlap without an entry
            // keeps the values its constructor gave it.
            if (size_t(i) < tiles.size())
                o->tiles = tiles[size_t(i)];
            if (size_t(i) < blend.size()) {
                o->blendStart = blend[size_t(i)].first;
                o->blendEnd = blend[size_t(i)].second;
            }
            overlaps_.push_back(o);
        }
    }
};

// Stands in for the stitch while a project is loaded. It copies everything out of the blocks
// during the call and keeps no pointer to them, so the record does not depend on how long the
// loader holds its buffers.
bool recordingStitch(PanoramaBase* doc, bool is360, bool fromProject, std::vector<char*>* tiles,
                     std::vector<char*>* blend, bool newAligner)
{
    StitchCall& s = g_stitch;
    ++s.calls;
    s.is360 = is360;
    s.fromProject = fromProject;
    s.newAligner = newAligner;
    s.hadBlend = blend != nullptr;
    s.imagesAtStitch = doc->imageCount();
    s.tiles.clear();
    s.blend.clear();
    if (tiles)
        for (char* block : *tiles) {
            // A block is a 32-bit count followed by that many _tileoffset records. It is read with
            // memcpy because a char buffer promises no alignment for an int or a struct.
            int32_t t;
            std::memcpy(&t, block, 4);
            std::vector<_tileoffset> list(static_cast<size_t>(t));
            std::memcpy(list.data(), block + 4, list.size() * sizeof(_tileoffset));
            s.tiles.push_back(list);
        }
    if (blend)
        for (char* z : *blend) {
            int32_t v[2];
            std::memcpy(v, z, 8);
            s.blend.emplace_back(v[0], v[1]);
        }
    // Multi-row documents and other types are left as they are. For a RoundDoc the overlaps have
    // to be rebuilt here, or the second save would have no tiles and blend zones to write and its
    // bytes would differ.
    if (auto* round = dynamic_cast<RoundDoc*>(doc))
        round->buildOverlaps(s.tiles, s.blend);
    // Status 10 is what makes saveLevelOf answer at least 2. Without it, the reopened document
    // would be saved at a lower level than the file it came from.
    doc->setStatus(10);
    return true;
}

class Layouts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::bindFormats()) << "format modules of the build not found";
        std::filesystem::create_directory(dir.path() / "pano_temp");
        test::installHost((dir.path() / "pano_temp").string() + "/", 0x77, &rec);
        // A level-3 project renders its result again when it opens.
        OxRenderer::DiskStreamImgManager::global_init((dir.path() / "pano_temp").string() + "/");
        previous = std::filesystem::current_path();
        // Tests below name photographs without a folder, so the current folder is moved to where
        // these files are. The earlier one is kept for TearDown.
        std::filesystem::current_path(dir.path());
        for (int i = 0; i < 3; ++i) {
            photos.push_back(dir.file("photo" + std::to_string(i) + ".jpg"));
            // The last argument differs for each photograph, which gives the files different
            // pixels at the same size of 160 x 100. Many expected numbers below rest on that size.
            ASSERT_TRUE(test::writeJpeg(photos.back(), 160, 100, {}, unsigned(i + 3)));
        }
        ASSERT_TRUE(test::writeJpeg(dir.file("layer.jpg"), 20, 10));
        g_stitch = {};
        ProjectFile::stitchRunner = &recordingStitch;
    }
    void TearDown() override
    {
        OxRenderer::DiskStreamImgManager::global_exit();
        // The process has to leave the temporary folder here, because the dir member is destroyed
        // after TearDown has run.
        std::filesystem::current_path(previous);
        ProjectFile::stitchRunner = savedStitch;
    }

    // A single-row document in the state that gives save level `level`.
    // photographs: how many of the three photographs it holds (the closing
    // image of a closed strip comes on top).
    void fill(PanoramaBase* doc, int level, bool full360 = false, int photographs = 3)
    {
        std::vector<std::string> paths(photos.begin(), photos.begin() + photographs);
        ASSERT_TRUE(doc->loadImages(&paths, false, nullptr, -1));
        // With fewer photographs the roles fall together. Two photographs make image 1 both second
        // and third; a single one makes image 0 carry the flip, the turn, the mask and the crop
        // all at once.
        PanoImage* second = doc->image(std::min(1, photographs - 1));
        PanoImage* third = doc->image(std::min(2, photographs - 1));
        // This leaves the first image with a history of exactly one record, a mirror. The tests
        // that patch the history block rely on that count and that record.
        doc->image(0)->flip_horz(true);
        second->rotate_rect(180, nullptr, true);
        // The mask is made after the turn and takes the image's current sides.
        // MaskSizesBeyondTheirCodeAreDamage later finds the mask block through its stored 160 x
        // 100.
        auto* m = new BinaryImage(third->width, third->height);
        m->setPixel(3, 4, true);
        m->setPixel(9, 1, true);
        third->setMask(m);
        third->setMaskEnabled(true);
        second->BaseImage::crop = {0.45, 0.55, 0.8};
        doc->config()->userFocalLength = 31.5;
        doc->config()->renderScale = 0.5;
        doc->config()->legacyValues[2] = 7.25;
        doc->config()->legacyMatrix[4] = -3.5;
        doc->location().latitude = 48.5;
        doc->location().longitude = 8.25;
        doc->location().positionSet = true;
        if (level >= 1) {
            // Confirmed presets are what raise the save level from 0 to 1, as SaveLevelRule shows.
            // The focal length matters as well, because the comparison checks it from this level
            // on.
            doc->config()->presetsConfirmed = true;
            doc->config()->focalLength = 24.0;
            doc->config()->full360 = full360;
        }
        if (full360) {
            // The closing image: a copy of the first, as the stitch appends it.
            auto* copy = new PanoImage(doc->fullsizeImage(0));
            doc->SwapInFullsize(0);
            delete copy;
            // The copy is taken between SwapInFullsize and SwapOutFullsize, so that the full-size
            // picture is brought in for as long as it is being read.
            copy = new PanoImage(doc->fullsizeImage(0));
            doc->SwapOutFullsize(0);
            PanoImage* added = doc->addImage(copy, false, -1, false, false);
            ASSERT_NE(added, nullptr);
            // The edits of the first image are carried out on the closing image, and the record of
            // them is then copied. Both are needed: the picture has to look the same, and the
            // comparison expects the same number of history entries.
            doc->applyHistory(added, &doc->image(0)->history, 1.0);
            added->copyHistory(&doc->image(0)->history);
            // The closing image gets a mask object of its own instead of a pointer to the first
            // image's mask, so the two images do not share one object.
            added->setMaskEnabled(doc->image(0)->maskEnabled());
            if (doc->image(0)->getMask())
                added->setMask(new BinaryImage(doc->image(0)->getMask()));
        }
        if (level >= 2) {
            // As the alignment leaves it: the search fixed, the focal length found.
            doc->config()->focalSearchResult = 1;
            doc->config()->focalSearchMode = 2;
            // This replaces the 31.5 set above by 24.0, so from level 2 on both focal lengths
            // agree.
            doc->config()->userFocalLength = doc->config()->focalLength;
            doc->setStatus(10);
            for (int i = 0; i < doc->imageCount(); ++i) {
                PanoImage* img = doc->image(i);
                // Image 0 stays at the origin, image 1 gets (41, 1), image 2 gets (42, 0) and the
                // closing image of a full strip (43, -1). Different values per image make a mix-up
                // of two images visible after a reload.
                img->srState.offsetX = i == 0 ? 0 : 40 + i;
                img->srState.offsetY = i == 0 ? 0 : 2 - i;
                // The last argument runs through 0, 1 and 2 with the image number, so three images
                // cover three lens types. The closing image, number 3, gets 0 again.
                img->setLensTypeAndDistortion(0.01 * i, -0.02, 0.003, 1.0, {0.5, -0.25}, {1.5, 2.0}, false, i % 3);
                img->planeBlock()[3] = 0.125 * i;
                img->expMatch.brightness = 5 * i;
                img->expMatch.matchGamma = 1.1;
                auto* e = new OxRegistration::MRExposureCorrection(img->width, img->height);
                const double vig[3] = {0.1, -0.2, 0.05};
                const double resp[4] = {0.5, -0.1, 0.2, 0.0};
                // The exposure differs per image, 1.0, 1.1 and 1.2, and is compared exactly after
                // the reload. The image takes over the raw pointer, and the separate flag has to
                // be set along with it.
                e->setParameters(vig, resp, 1.0 + 0.1 * i);
                img->exposureCorrection = e;
                img->hasExposureCorrection = true;
            }
            std::vector<std::vector<_tileoffset>> tiles;
            std::vector<std::pair<int, int>> blend;
            for (int i = 0; i + 1 < doc->imageCount(); ++i) {
                // Each overlap gets two tiles with different rectangles and offsets, and a blend
                // zone starting at 4 + i. The round trip below looks for single values from here:
                // the right edge 32, the offset -1 and the start 5 of overlap 1.
                tiles.push_back({{{0, 0, 16, 16}, {1, -1}}, {{16, 0, 32, 20}, {0, 2}}});
                blend.emplace_back(4 + i, 30);
            }
            doc->SizeUpdate();
            // The cast is unchecked, so from level 2 on fill may be given nothing but a RoundDoc.
            // The parameter is a PanoramaBase because the lower levels need no more than that.
            static_cast<RoundDoc*>(doc)->buildOverlaps(tiles, blend);
            _LayerImage l;
            l.image = new PanoImage(2, 2, PT_BGRA8);
            l.x = 0.25;
            l.scale = 1.5;
            l.path = dir.file("layer.jpg");
            doc->layers()->getImageList()->push_back(l);
        }
        if (level >= 3) {
            doc->setRenderedBefore(true);
            // Inside the strip of even one photograph (160 x 100).
            doc->cropCorners() = {10, 5, 150, 5, 150, 90, 10, 90};
            doc->config()->cropPixelOffset = 0;
            doc->config()->backgroundColour = 0xFFFFFF;
            // A hotspot raises the save level to 3 whatever the status is. The status can
            // therefore stay at 10, and the document needs no real render.
            doc->hotspots()->addHotspot(0.1, 0.2, 0.3, 0.1, 0, 0x102030, 0x405060, 3);
        }
    }

    // Compares what a document of this level must have kept, adding fields as the level rises. A
    // fatal check leaves just this function and the calling test goes on, so one bad case may be
    // followed by further failures.
    void expectSameDocument(PanoramaBase& a, PanoramaBase& b, int level)
    {
        // Fatal, because the loop below uses one index for both documents.
        ASSERT_EQ(a.imageCount(), b.imageCount());
        EXPECT_EQ(a.getPanoMode(), b.getPanoMode());
        EXPECT_EQ(a.config()->userFocalLength, b.config()->userFocalLength);
        EXPECT_EQ(a.config()->renderScale, b.config()->renderScale);
        EXPECT_EQ(a.config()->legacyValues[2], b.config()->legacyValues[2]);
        EXPECT_EQ(a.config()->legacyMatrix[4], b.config()->legacyMatrix[4]);
        EXPECT_EQ(a.location().latitude, b.location().latitude);
        for (int i = 0; i < a.imageCount(); ++i) {
            PanoImage *x = a.image(i), *y = b.image(i);
            SCOPED_TRACE(i);
            EXPECT_EQ(x->width, y->width);
            EXPECT_EQ(x->height, y->height);
            EXPECT_EQ(x->history.size(), y->history.size());
            EXPECT_EQ(x->maskEnabled(), y->maskEnabled());
            EXPECT_EQ(x->BaseImage::crop.radius, y->BaseImage::crop.radius);
            if (level >= 2) {
                // Positions are compared with a small tolerance, while values such as the
                // brightness, the exposure and the focal lengths have to come back bit for bit.
                EXPECT_NEAR(x->srState.posX, y->srState.posX, 1e-9);
                EXPECT_NEAR(x->srState.posY, y->srState.posY, 1e-9);
                ASSERT_TRUE(y->hasDistortion);
                EXPECT_EQ(x->distortion->getDistortionMode(), y->distortion->getDistortionMode());
                EXPECT_EQ(x->planeBlock()[3], y->planeBlock()[3]);
                EXPECT_EQ(x->expMatch.brightness, y->expMatch.brightness);
                ASSERT_TRUE(y->hasExposureCorrection);
                EXPECT_EQ(x->exposureCorrection->getExposure(), y->exposureCorrection->getExposure());
            }
        }
        if (level >= 1) {
            EXPECT_EQ(a.config()->focalLength, b.config()->focalLength);
        }
        if (level >= 2) {
            // Fatal for the same reason as the image count: the loop indexes the overlaps of both
            // documents.
            ASSERT_EQ(a.overlapCount(), b.overlapCount());
            for (int i = 0; i < a.overlapCount(); ++i) {
                EXPECT_EQ(a.overlap(i)->tiles.size(), b.overlap(i)->tiles.size());
                EXPECT_EQ(a.overlap(i)->blendStart, b.overlap(i)->blendStart);
            }
            EXPECT_EQ(b.layers()->getImageList()->size(), 1u);
        }
        if (level >= 3) {
            EXPECT_EQ(a.cropCorners().x2, b.cropCorners().x2);
            EXPECT_EQ(b.hotspots()->size(), 1);
        }
    }

    TempDir dir;
    test::HostRecorder rec;
    std::filesystem::path previous;
    std::vector<std::string> photos;
    // Initialised when the fixture object is built, which is before SetUp installs the recording
    // function. TearDown can therefore put the earlier one back.
    ProjectFile::StitchProc savedStitch = ProjectFile::stitchRunner;
};

struct SingleCase {
    int level;
    int panoMode;
    bool full360;
};

// The round trip has three generations: src is saved, back is loaded from that file and saved, and
// again is loaded from the second file and saved over the first. Equal bytes at each step show
// that a load loses nothing the writer stores, including fields that expectSameDocument does not
// compare.
TEST_F(Layouts, SingleRowAndDocumentProjectsGoRoundAtEveryLevel)
{
    const SingleCase cases[] = {{0, kPanoSingleRow, false}, {1, kPanoSingleRow, false}, {2, kPanoSingleRow, false},
                                {3, kPanoSingleRow, false}, {2, kPanoDocument, false}, {3, kPanoDocument, false},
                                {2, kPanoSingleRow, true},  {3, kPanoSingleRow, true}};
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " mode " << c.panoMode << " 360 " << c.full360);
        RoundDoc src;
        src.setPanoMode(c.panoMode);
        fill(&src, c.level, c.full360);
        const std::string first = dir.file("first.oxp"), second = dir.file("second.oxp");
        ASSERT_EQ(ProjectFile::saveProject(first.c_str(), &src), 1);
        EXPECT_EQ(ProjectFile::saveLevelOf(&src), c.level);
        EXPECT_FALSE(src.isModified());

        g_stitch = {};
        RoundDoc back;
        int level = -1;
        char missing[kProjectPathBufferSize];
        ASSERT_EQ(ProjectFile::loadProject(first.c_str(), &back, &level, missing, nullptr), kLoadOk);
        EXPECT_EQ(level, c.level);
        expectSameDocument(src, back, c.level);
        // Tiles and blend zones are stored from level 2 on, so that is where the loader has
        // something to stitch. Below it, the stitch must not be called at all.
        if (c.level >= 2) {
            EXPECT_EQ(g_stitch.calls, 1);
            EXPECT_EQ(g_stitch.is360, c.full360);
            EXPECT_TRUE(g_stitch.fromProject);
            EXPECT_EQ(g_stitch.imagesAtStitch, src.imageCount()) << "the closing image exists before the stitch";
            ASSERT_EQ(g_stitch.tiles.size(), size_t(src.imageCount() - 1));
            EXPECT_EQ(g_stitch.tiles[0][1].rect.right, 32);
            EXPECT_EQ(g_stitch.tiles[0][0].offset.y, -1);
            EXPECT_EQ(g_stitch.blend[1].first, 5);
        } else {
            EXPECT_EQ(g_stitch.calls, 0);
        }
        // Saving the reopened project gives the same bytes, twice over.
        ASSERT_EQ(ProjectFile::saveProject(second.c_str(), &back), 1);
        EXPECT_EQ(firstDifference(readFile(first), readFile(second)), -1) << "saved again: other bytes";
        RoundDoc again;
        ASSERT_EQ(ProjectFile::loadProject(second.c_str(), &again, &level, missing, nullptr), kLoadOk);
        ASSERT_EQ(ProjectFile::saveProject(first.c_str(), &again), 1);
        // The first file now holds the save of the third document, so this compares the third
        // generation with the second.
        EXPECT_EQ(firstDifference(readFile(first), readFile(second)), -1) << "saved again: other bytes";
        // Compared with the very first document, so a small shift added by each reload could not
        // build up unnoticed.
        for (int i = 0; c.level >= 2 && i < src.imageCount(); ++i)
            EXPECT_NEAR(again.image(i)->srState.posX, src.image(i)->srState.posX, 1e-9);
    }
}

TEST_F(Layouts, ClosedStripStoresOneImageLessAndRecreatesTheClosingImage)
{
    RoundDoc src;
    fill(&src, 2, true);
    ASSERT_EQ(src.imageCount(), 4);
    const std::string path = dir.file("ring.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    const std::string bytes = readFile(path);
    int32_t n;
    // The image count is the 32-bit number at byte 12 of the header. The document has four images
    // and the file says 3, since the closing image is a copy and is made again on loading.
    std::memcpy(&n, bytes.data() + 12, 4);
    EXPECT_EQ(n, 3);
    RoundDoc back;
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
    ASSERT_EQ(back.imageCount(), 4);
    EXPECT_EQ(back.image(3)->fileName, back.image(0)->fileName);
    EXPECT_EQ(back.image(3)->history.size(), back.image(0)->history.size());
}

// Closed strips of every size, and a one-image project with the 360-degree
// flag but no copy: the stored image count alone cannot tell a strip of one
// photograph and its copy from that one image.
TEST_F(Layouts, ClosedStripsOfEverySizeGoRound)
{
    // The first and fifth rows are the pair that matters. Both store a count of 1 at level 2, yet
    // one has to reopen with two images and the other with one.
    struct Case {
        int photographs;
        bool closing; // the strip holds the copy of its first photograph
        int level;
        int32_t stored;
    };
    const Case cases[] = {{1, true, 2, 1}, {1, true, 3, 1}, {2, true, 2, 2}, {3, true, 3, 3},
                          {1, false, 2, 1}, {1, false, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photographs << " photographs, closing " << c.closing << ", level "
                                        << c.level);
        RoundDoc src;
        fill(&src, c.level, c.closing, c.photographs);
        // Set here as well because fill leaves the flag off when no closing image is wanted. The
        // rows without a copy still need the flag, as it is the very case they test.
        src.config()->full360 = true;
        const int images = c.photographs + (c.closing ? 1 : 0);
        ASSERT_EQ(src.imageCount(), images);
        const std::string first = dir.file("ring.oxp"), second = dir.file("again.oxp");
        ASSERT_EQ(ProjectFile::saveProject(first.c_str(), &src), 1);
        int32_t n;
        // Reads the count from a temporary string, which lives until the end of this statement.
        // That is long enough for memcpy to copy the four bytes.
        std::memcpy(&n, readFile(first).data() + 12, 4);
        EXPECT_EQ(n, c.stored);

        g_stitch = {};
        RoundDoc back;
        ASSERT_EQ(ProjectFile::loadProject(first.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
        ASSERT_EQ(back.imageCount(), images);
        EXPECT_EQ(g_stitch.imagesAtStitch, images);
        EXPECT_TRUE(g_stitch.is360);
        expectSameDocument(src, back, c.level);
        if (c.closing) {
            PanoImage* copy = back.image(images - 1);
            EXPECT_EQ(copy->fileName, back.image(0)->fileName);
            EXPECT_EQ(copy->history.size(), back.image(0)->history.size());
            EXPECT_EQ(copy->maskEnabled(), back.image(0)->maskEnabled());
        }
        ASSERT_EQ(ProjectFile::saveProject(second.c_str(), &back), 1);
        EXPECT_EQ(firstDifference(readFile(first), readFile(second)), -1) << "saved again: other bytes";
    }
}

// A closed strip of one photograph saved before the flag block marked it
// still opens with its copy.
TEST_F(Layouts, ClosedStripOfOnePhotographWithoutItsMarkOpens)
{
    RoundDoc src;
    fill(&src, 2, true, 1);
    const std::string path = dir.file("old.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    std::string bytes = readFile(path);
    const size_t flags = sizeof(pano_header);
    // The first byte after the header belongs to the flag block, and its bit 0x10 marks a single
    // photograph that has its copy. Checking that the bit is set makes sure the next line really
    // removes something.
    ASSERT_NE(bytes[flags] & 0x10, 0);
    bytes[flags] = char(bytes[flags] & ~0x10);
    ASSERT_TRUE(writeFile(path, bytes));
    RoundDoc back;
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
    // One photograph and its closing copy, although the file no longer says so directly.
    ASSERT_EQ(back.imageCount(), 2);
    expectSameDocument(src, back, 2);
}

TEST_F(Layouts, FailedSaveLeavesThePreviousProject)
{
    RoundDoc src;
    fill(&src, 0);
    const std::string path = dir.file("keep.oxp");
    ASSERT_TRUE(writeFile(path, "previous"));
    // A full-size image missing: the save fails before anything is written.
    delete src.getFullsizeImages()->back();
    // The list of full-size images is now one shorter than the list of images. The old content of
    // keep.oxp has to survive, so the writer may not empty the target before it knows that the
    // save can go ahead.
    src.getFullsizeImages()->pop_back();
    EXPECT_EQ(ProjectFile::saveProject(path.c_str(), &src), 0);
    EXPECT_EQ(readFile(path), "previous");
    // The six entries are pano_temp, the three photographs, layer.jpg and keep.oxp. A temporary
    // file left by the failed save would be the seventh.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6) << "no stray file";
}

TEST_F(Layouts, FailedSaveKeepsItsCauseForTheMessage)
{
    RoundDoc src;
    fill(&src, 0);
    std::filesystem::create_directory(dir.file("folder.oxp"));
    struct Case {
        // The three paths fail at different points: a folder that does not exist, a target that is
        // itself a folder, and a write that runs into the size limit after 64 bytes. The expected
        // texts are the system's own messages for these errors.
        std::string path;
        rlim_t sizeLimit;  // 0: none
        const char* cause;
    } cases[] = {
        {dir.file("missing/p.oxp"), 0, "No such file or directory"},
        {dir.file("folder.oxp"), 0, "Is a directory"},
        {dir.file("full.oxp"), 64, "File too large"},
    };
    for (const Case& c : cases) {
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored, the write fails with an error instead, and saveProject gets the chance to
        // report it.
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeLimit) {
            rlimit lim = old;
            // Only the soft limit is lowered. The hard limit stays, so that an ordinary process
            // may raise the soft one again afterwards.
            lim.rlim_cur = c.sizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        const int result = ProjectFile::saveProject(c.path.c_str(), &src);
        ::setrlimit(RLIMIT_FSIZE, &old);
        // Limit and handler are put back before the checks, so that neither a failure report nor
        // the next case runs under them.
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(result, 0) << c.path;
        EXPECT_EQ(ProjectFile::lastSaveError(), c.cause) << c.path;
    }
    ASSERT_EQ(ProjectFile::saveProject(dir.file("fine.oxp").c_str(), &src), 1);
    EXPECT_EQ(ProjectFile::lastSaveError(), "") << "a good save leaves no stale cause";
}

TEST_F(Layouts, MissingImageGivesItsPathAndTheDocumentStaysEmpty)
{
    RoundDoc src;
    fill(&src, 2);
    const std::string path = dir.file("m.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    std::filesystem::create_directory(dir.path() / "moved");
    // Only photograph 1 moves at first, so its path is the one that has to be reported, in full.
    std::filesystem::rename(photos[1], dir.path() / "moved" / "photo1.jpg");
    RoundDoc back;
    char missing[kProjectPathBufferSize];
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, missing, nullptr), kLoadImageMissing);
    EXPECT_EQ(std::string(missing), photos[1]);
    EXPECT_EQ(back.imageCount(), 0);
    EXPECT_FALSE(back.config()->projectFlag);
    // Every photograph moved together: found in the folder the user names.
    for (int i : {0, 2})
        std::filesystem::rename(photos[size_t(i)], dir.path() / "moved" / ("photo" + std::to_string(i) + ".jpg"));
    const std::string folder = (dir.path() / "moved").string();
    // The same document is used again after the failed load, which works because that load left it
    // empty. The folder is passed as the last argument, and the photographs are found there by
    // name.
    EXPECT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, missing, folder.c_str()), kLoadOk);
    EXPECT_EQ(back.imageCount(), 3);
}

TEST_F(Layouts, ImagesOpenedByRelativePathsAreFoundFromAnotherFolder)
{
    // Photographs named relative to the current folder (as on a command
    // line), the project saved elsewhere and opened from its own folder.
    std::filesystem::create_directory(dir.path() / "fotos");
    std::filesystem::create_directory(dir.path() / "projekt");
    std::vector<std::string> relative;
    for (size_t i = 0; i < photos.size(); ++i) {
        // The names are relative to the folder that is current now, which is the parent of both
        // new folders.
        relative.push_back("fotos/photo" + std::to_string(i) + ".jpg");
        std::filesystem::copy_file(photos[i], dir.path() / relative.back());
    }
    RoundDoc src;
    ASSERT_TRUE(src.loadImages(&relative, false, nullptr, -1));
    const std::string path = (dir.path() / "projekt" / "r.oxp").string();
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    // From here a stored "fotos/photo0.jpg" would be looked for below projekt and not be found.
    // The load can succeed only if the file keeps enough to reach the photographs from another
    // folder.
    std::filesystem::current_path(dir.path() / "projekt");
    RoundDoc back;
    char missing[kProjectPathBufferSize] = {};
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, missing, nullptr), kLoadOk) << missing;
    ASSERT_EQ(back.imageCount(), 3);
    // The reopened image has a full path, although the photograph was first opened by a relative
    // one.
    EXPECT_EQ(back.image(2)->fileName, (dir.path() / "fotos" / "photo2.jpg").string());
}

TEST_F(Layouts, MultiRowProjectsGoRoundAtEveryLevel)
{
    for (int levelWanted = 0; levelWanted <= 3; ++levelWanted) {
        SCOPED_TRACE(levelWanted);
        PanoramaMultiRow src(L"m", 2);
        std::vector<std::string> paths = photos;
        ASSERT_TRUE(src.loadImages(&paths, false, nullptr, -1));
        src.config()->detectionLevel = 2;
        // The mask is 8 x 8 while the photograph is 160 x 100, so this layout also carries a mask
        // whose sides differ from those of its image.
        auto* m = new BinaryImage(8, 8);
        m->setPixel(1, 1, true);
        src.image(1)->setMask(m);
        src.image(1)->setMaskEnabled(true);
        if (levelWanted >= 1)
            src.config()->presetsConfirmed = true;
        if (levelWanted >= 2) {
            src.config()->focalSearchMode = 2;
            src.setStatus(10);
            for (int i = 0; i < 3; ++i) {
                // Each image gets its own yaw, pitch and roll, for example 110, 4 and 0.5 for
                // image 1. An exchange of two images or two angles therefore shows after the
                // reload.
                src.image(i)->orientation = {100.0 * i + 10.0, 5.0 - i, 0.5 * i, 50.0};
                src.image(i)->setLensTypeAndDistortion(0.02, -0.01, 0.0, 1.0, {}, {}, false, 1);
            }
            // The list is out of order and leaves image 1 out. A reader that sorted it, or filled
            // it with all images, would fail the checks on its size and first entry.
            src.getConnectedImages()->assign({src.image(2), src.image(0)});
        }
        if (levelWanted >= 3) {
            src.setRenderedBefore(true);
            src.lastRenderedSection() = {0.0, 300.0, -40.0, 35.0};
            // The reader renders the stored section again, and a render
            // leaves its extent in the stored settings; a document that
            // was rendered carries that extent already.
            src.config()->hfov = 300.0;
            // The vertical extent is that of the section above: from -40 to 35 makes 75 degrees,
            // as 0 to 300 makes the 300 of hfov. With other values the second save would differ
            // from the first.
            src.config()->vfov = 75.0;
            src.config()->backgroundColour = 0xFFFFFF;
            src.hotspots()->addHotspot(0.5, 0.5, 0.1, 0.1, 1, 0xFF, 0xFF00, 2);
        }
        const std::string first = dir.file("mr1.oxp"), second = dir.file("mr2.oxp");
        ASSERT_EQ(ProjectFile::saveProject(first.c_str(), &src), 1);
        ASSERT_TRUE(ProjectFile::isMultirow(first.c_str()));
        PanoramaMultiRow back(L"b", 3);
        int level = -1;
        ASSERT_EQ(ProjectFile::loadProject(first.c_str(), &back, &level, nullptr, nullptr), kLoadOk);
        EXPECT_EQ(level, levelWanted);
        ASSERT_EQ(back.imageCount(), 3);
        EXPECT_EQ(back.config()->detectionLevel, 2);
        EXPECT_TRUE(back.image(1)->maskEnabled());
        if (levelWanted >= 2) {
            // A rendered project is rendered again on opening.
            EXPECT_EQ(back.getStatus(), levelWanted >= 3 ? 12 : 10);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(back.image(i)->orientation.yaw, src.image(i)->orientation.yaw, 1e-9);
                EXPECT_NEAR(back.image(i)->orientation.pitch, src.image(i)->orientation.pitch, 1e-9);
                EXPECT_TRUE(back.image(i)->hasDistortion);
            }
            ASSERT_EQ(back.getConnectedImages()->size(), 2u);
            // The file stores positions in the image list, so the entry has to point to the
            // reopened document's own image 2.
            EXPECT_EQ((*back.getConnectedImages())[0], back.image(2));
        }
        if (levelWanted >= 3) {
            EXPECT_EQ(back.cropSection().yawMax, 300.0);
            EXPECT_EQ(back.hotspots()->size(), 1);
        }
        ASSERT_EQ(ProjectFile::saveProject(second.c_str(), &back), 1);
        EXPECT_EQ(firstDifference(readFile(first), readFile(second)), -1) << "saved again: other bytes";
    }
}

std::string levelsBlock()
{
    const _ExpMatchParams p;
    return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

// A single-row file of an older version, built from the layout: three
// images, each item present only from the version that introduced it.
std::string oldSingleRow(uint8_t version, uint8_t level, const std::vector<std::string>& names)
{
    // Puts a file together field by field. The order of the appends is the layout itself, and each
    // condition names the version that brought the item in, so lines cannot be moved freely. In
    // version 11, for example, the settings before the thumbnail take 8 + 20 + 16 + 36 + 76 = 156
    // bytes; in version 31 they take 531.
    pano_header h{};
    std::memcpy(h.magic, kProjectMagic, 4);
    h.version = version;
    h.saveLevel = level;
    h.megapixelLimit = 255;
    h.optionsA = kOptAAlways;
    h.imageCount = int32_t(names.size());
    std::string s(reinterpret_cast<const char*>(&h), sizeof h);
    if (version >= 27)
        s += std::string(256, '\0');
    if (version >= 30)
        s += std::string(107, '\0');
    // The render scale. The opening test expects this 0.75 from version 11 on and the default 1.0
    // for older files, which have no such field.
    if (version >= 11)
        s += f64(0.75);
    if (version >= 7)
        s += i32(2) + f64(0.1) + f64(0.2);
    if (version >= 11)
        s += i32(1) + i32(1) + i32(0) + i32(1);
    if (version >= 8)
        s += i32(0) + f64(0) + f64(0) + f64(0) + f64(0);
    if (version >= 9)
        s += i32(0) + std::string(72, '\0');
    if (version >= 17)
        s += f64(35.0) + i32(1);
    // A thumbnail length of zero, so no picture bytes follow and the image names come next.
    if (version >= 3)
        s += i32(0);
    for (const std::string& n : names) {
        // A name ends with a zero byte. From version 28 on, the width, the height and one more
        // byte follow, which makes nine bytes after that terminator.
        s += n + '\0';
        if (version >= 28)
            s += i32(160) + i32(100) + '\0';
    }
    if (version >= 10)
        for (size_t i = 0; i < names.size(); ++i) {
            // The profile is set to 4 in every version that has this block, but the opening test
            // expects it back from version 26 on and the value 1 before that.
            RawImageSettings r;
            r.colorProfile = 4;
            s += std::string(reinterpret_cast<const char*>(&r), sizeof r);
        }
    // Each image has a count of history records. The first image has one record, a mirror, which
    // needs no data after its code; the others have none.
    for (size_t i = 0; i < names.size(); ++i)
        s += i32(i == 0 ? 1 : 0) + (i == 0 ? i32(kHistMirror) : "");
    // One mask length per image, zero here for an image without a mask.
    if (version >= 18)
        for (size_t i = 0; i < names.size(); ++i)
            s += i32(0);
    if (version >= 21)
        for (size_t i = 0; i < names.size(); ++i)
            s += f64(0.5) + f64(0.5) + f64(-1.0);
    if (level >= 1) {
        // The block is cut off at kPanoConfigStoredBytes, as the stored form may be shorter than
        // the struct. Search mode 1 is written on purpose: a level-2 file has to open with 2.
        _panoconfig c;
        c.focalLength = 50.0;
        c.focalSearchMode = 1;
        s += std::string(reinterpret_cast<const char*>(&c), kPanoConfigStoredBytes);
    }
    if (level >= 2) {
        // One x and y position for each image, 100 pixels apart, so image 2 has to come back at
        // 200.
        for (size_t i = 0; i < names.size(); ++i)
            s += i32(int32_t(100 * i)) + i32(0);
        // From version 22 on, the exposure levels come before the tiles. Older versions have them
        // after the blend zones, which is why levelsBlock is added at two places under opposite
        // conditions.
        if (version >= 22) {
            for (size_t i = 0; i < names.size(); ++i)
                s += i32(0);
            for (size_t i = 0; i < names.size(); ++i)
                s += levelsBlock() + i32(0);
        }
        // One tile per pair of neighbours: a count of 1, the rectangle (0, 0, 8, 8) and the offset
        // (1, 1), which are seven 32-bit numbers.
        for (size_t i = 0; i + 1 < names.size(); ++i)
            s += i32(1) + i32(0) + i32(0) + i32(8) + i32(8) + i32(1) + i32(1);
        for (size_t i = 0; i + 1 < names.size(); ++i)
            s += i32(2) + i32(20);
        if (version < 22)
            for (size_t i = 0; i < names.size(); ++i)
                s += levelsBlock();
        if (version >= 23)
            s += i32(0);
    }
    return s;
}

TEST_F(Layouts, OlderSingleRowVersionsOpenWithTheirDefaults)
{
    const std::vector<std::string> names{"photo0.jpg", "photo1.jpg", "photo2.jpg"};
    // The list covers the versions at which oldSingleRow adds an item, and for most of them the
    // version just before as well. An off-by-one in one of the reader's version checks shifts all
    // later fields and shows up here.
    const uint8_t versions[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 13, 16, 17, 18, 21, 22, 23, 26, 27, 28, 29, 30, 31};
    for (uint8_t v : versions)
        for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
            if (v >= 29 && level == 2)
                continue; // the eight geometry doubles: covered by the round trips
            SCOPED_TRACE(testing::Message() << "version " << int(v) << " level " << int(level));
            const std::string path = dir.file("old.oxp");
            ASSERT_TRUE(writeFile(path, oldSingleRow(v, level, names)));
            RoundDoc doc;
            g_stitch = {};
            ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &doc, nullptr, nullptr, nullptr), kLoadOk);
            ASSERT_EQ(doc.imageCount(), 3);
            const _panoconfig& c = *doc.config();
            EXPECT_EQ(c.renderScale, v >= 11 ? 0.75 : 1.0);
            EXPECT_EQ(c.srFalloffMode, v >= 7 ? 2 : 0);
            EXPECT_EQ(c.mrFalloffMode, 1);
            EXPECT_EQ(c.unequalFocalAccepted, v < 11);
            // s_raws has one entry per image of the project just loaded. It lives outside the
            // document, so each load has to replace what the one before it left there.
            ASSERT_EQ(s_raws.size(), 3u);
            EXPECT_EQ(s_raws[0].colorProfile, v >= 26 ? 4 : 1);
            EXPECT_EQ(doc.image(0)->history.size(), 1u);
            if (level >= 1) {
                EXPECT_TRUE(c.presetsConfirmed);
                // From version 17 on, the user's focal length has a field of its own, holding 35.
                // Earlier files lack it, and the 50 from the settings block is taken instead.
                EXPECT_EQ(c.userFocalLength, v >= 17 ? 35.0 : 50.0);
                if (v < 11) {
                    EXPECT_EQ(c.srBarrelMode, 2);
                }
            }
            if (level >= 2) {
                EXPECT_EQ(g_stitch.calls, 1);
                // The file says 1, but a project that is already aligned opens with the focal
                // search fixed at 2.
                EXPECT_EQ(c.focalSearchMode, 2);
                EXPECT_EQ(c.focalSearchResult, v >= 17 ? 1 : 1);
                EXPECT_EQ(doc.image(2)->srState.posX, 200);
                ASSERT_EQ(g_stitch.blend.size(), 2u);
                EXPECT_EQ(g_stitch.blend[0].second, 20);
                EXPECT_EQ(g_stitch.tiles[0].size(), 1u);
            }
        }
}

// Loads bytes into a fresh document: the code, and whether the document is
// still as new.
int loadBytes(const std::string& path, const std::string& bytes, bool multiRow, bool* untouched)
{
    EXPECT_TRUE(writeFile(path, bytes));
    // The document has to fit the layout. A multi-row file is refused as damaged for any other
    // type of document, and such a mismatch would make a test pass for the wrong reason.
    std::unique_ptr<PanoramaBase> doc;
    if (multiRow)
        doc = std::make_unique<PanoramaMultiRow>(L"h", 9);
    else
        doc = std::make_unique<RoundDoc>();
    // The out value is a sample of what a load would change first: image list, status, presets,
    // 16-bit mode and render scale. If one of them moved before the damage was found, the document
    // does not count as untouched.
    const int code = ProjectFile::loadProject(path.c_str(), doc.get(), nullptr, nullptr, nullptr);
    *untouched = doc->imageCount() == 0 && doc->getStatus() == 0 && !doc->config()->presetsConfirmed &&
                 !doc->is16BitMode() && doc->config()->renderScale == 1.0;
    return code;
}

TEST_F(Layouts, TruncatedFilesAreDamagedAtEveryLength)
{
    RoundDoc src;
    fill(&src, 3);
    PanoramaMultiRow multi(L"m", 2);
    std::vector<std::string> paths = photos;
    ASSERT_TRUE(multi.loadImages(&paths, false, nullptr, -1));
    // Status 12 makes this a level-3 file, so the cuts run through the blocks of every level in
    // this layout too.
    multi.setStatus(12);
    multi.hotspots()->addHotspot(0.5, 0.5, 0.1, 0.1, 1, 0xFF, 0xFF00, 2);
    const std::string single = dir.file("s.oxp"), multiPath = dir.file("mr.oxp"), cut = dir.file("cut.oxp");
    ASSERT_EQ(ProjectFile::saveProject(single.c_str(), &src), 1);
    ASSERT_EQ(ProjectFile::saveProject(multiPath.c_str(), &multi), 1);
    for (const auto& [path, isMulti] : {std::pair{single, false}, std::pair{multiPath, true}}) {
        const std::string bytes = readFile(path);
        // Every length from 0 up to one byte less than the file is tried. A block whose end goes
        // unchecked shows up at some cut, and because even the last byte is needed, the writer may
        // not add bytes that the reader ignores.
        for (size_t len = 0; len < bytes.size(); ++len) {
            bool untouched = false;
            const int code = loadBytes(cut, bytes.substr(0, len), isMulti, &untouched);
            // Magic and version take five bytes. A shorter file cannot be recognised as a project,
            // while anything longer is a project that was cut off.
            const int expected = len < 5 ? kLoadNotAProject : kLoadDamaged;
            // Fatal, since one mistake in the reader would otherwise give a failure for each of
            // the remaining lengths.
            ASSERT_EQ(code, expected) << "cut at " << len << " of " << bytes.size();
            ASSERT_TRUE(untouched) << "cut at " << len;
        }
    }
}

// The stored render section of a multi-row project is rendered again on
// open: one off the sphere is damage found before the document changes.
TEST_F(Layouts, MultiRowRenderSectionOffTheSphereIsDamage)
{
    PanoramaMultiRow src(L"m", 2);
    std::vector<std::string> paths = photos;
    ASSERT_TRUE(src.loadImages(&paths, false, nullptr, -1));
    src.config()->presetsConfirmed = true;
    src.config()->focalSearchMode = 2;
    src.setStatus(10);
    for (int i = 0; i < 3; ++i) {
        src.image(i)->orientation = {100.0 * i + 10.0, 5.0 - i, 0.5 * i, 50.0};
        src.image(i)->setLensTypeAndDistortion(0.02, -0.01, 0.0, 1.0, {}, {}, false, 1);
    }
    src.getConnectedImages()->assign({src.image(2), src.image(0)});
    src.setRenderedBefore(true);
    src.lastRenderedSection() = {10.0, 300.0, -40.0, 35.0};
    // Matches the section above, as 300 - 10 makes 290 degrees.
    src.config()->hfov = 290.0;
    src.config()->vfov = 75.0;
    src.hotspots()->addHotspot(0.5, 0.5, 0.1, 0.1, 1, 0xFF, 0xFF00, 2); // saved at the rendered level
    const std::string path = dir.file("mr.oxp"), bad = dir.file("bad.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    const std::string bytes = readFile(path);
    const std::string stored = f64(10.0) + f64(300.0) + f64(-40.0) + f64(35.0);
    // The four doubles of the section lie side by side in the file, so their 32 bytes can be found
    // in one search and replaced in one step.
    const size_t at = bytes.find(stored);
    ASSERT_NE(at, std::string::npos);
    const double nan = std::nan("");
    // The rows mark out the rule: a yaw range that is not empty and is at most one turn wide, a
    // pitch range in order between the poles, and finite numbers. The range -180 to 180 is exactly
    // 360 degrees and allowed, whereas 0 to 360.5 is not. A width check alone would let through
    // the row that starts at a million degrees.
    struct Case {
        const char* what;
        double yawMin, yawMax, pitchMin, pitchMax;
        bool sound;
    } cases[] = {
        {"as saved", 10.0, 300.0, -40.0, 35.0, true},
        {"whole sphere from a negative yaw", -180.0, 180.0, -90.0, 90.0, true},
        {"yaw of a million degrees", 0.0, 1e6, -40.0, 35.0, false},
        {"yaw of 1e308", -1e308, 1e308, -40.0, 35.0, false},
        {"far outside, one turn wide", 1e6, 1e6 + 300.0, -40.0, 35.0, false},
        {"more than one turn", 0.0, 360.5, -40.0, 35.0, false},
        {"empty yaw", 20.0, 20.0, -40.0, 35.0, false},
        {"reversed pitch", 10.0, 300.0, 35.0, -40.0, false},
        {"pitch past the pole", 10.0, 300.0, -40.0, 95.0, false},
        {"NaN yaw", nan, 300.0, -40.0, 35.0, false},
        {"NaN pitch", 10.0, 300.0, -40.0, nan, false},
        {"infinite pitch", 10.0, 300.0, -HUGE_VAL, 35.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = bytes;
        b.replace(at, stored.size(), f64(c.yawMin) + f64(c.yawMax) + f64(c.pitchMin) + f64(c.pitchMax));
        // The rule is asked directly for every row, while the file is loaded just for the bad
        // ones. Sound sections would start a render on opening.
        EXPECT_EQ(PanoramaMultiRow::sectionOnSphere({c.yawMin, c.yawMax, c.pitchMin, c.pitchMax}), c.sound);
        if (c.sound)
            continue;
        bool untouched = false;
        EXPECT_EQ(loadBytes(bad, b, true, &untouched), kLoadDamaged);
        EXPECT_TRUE(untouched);
    }
    // The render itself refuses such a section, whoever set it.
    PanoramaMultiRow back(L"b", 3);
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
    // Set straight in the document, so the loader's check is not involved. Render has to refuse it
    // by itself and leave no result behind.
    back.cropSection() = {0.0, 1e308, -40.0, 35.0};
    EXPECT_EQ(back.Render(), 0);
    EXPECT_EQ(back.resultImage(), nullptr);
    // A section on the sphere whose result would not fit memory is refused
    // before any work, and one that fits renders.
    back.cropSection() = {10.0, 300.0, -40.0, 35.0};
    // With a limit of 100 pixels even this ordinary section is too large, so the refusal can be
    // tested without a huge panorama.
    PanoramaMultiRow::setMemoryRenderPixelLimit(100);
    EXPECT_EQ(back.Render(), 0);
    EXPECT_EQ(back.resultImage(), nullptr);
    // Zero brings back the built-in limit. This has to happen before the last render, and also
    // because the limit is static and would reach into later tests.
    PanoramaMultiRow::setMemoryRenderPixelLimit(0);
    EXPECT_EQ(PanoramaMultiRow::memoryRenderPixelLimit(), PanoramaMultiRow::kMemoryRenderPixels);
    back.Render();
    EXPECT_NE(back.resultImage(), nullptr);
}

TEST_F(Layouts, HostileCountsAndIndicesAreDamage)
{
    RoundDoc src;
    fill(&src, 2);
    const std::string path = dir.file("s.oxp"), bad = dir.file("bad.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    const std::string bytes = readFile(path);
    // The offset of the first history count: after the header, settings,
    // thumbnail (length 0), names with sizes and RAW settings.
    size_t historyAt = 16 + 256 + 107 + 8 + 20 + 16 + 36 + 76 + 12 + 4;
    // Each name takes its length, a terminator and nine bytes for the size. For "photo0.jpg" that
    // makes 20, so with the 551 bytes before the names and 96 bytes of RAW settings after them,
    // the first history count is at byte 707.
    for (const std::string& p : photos)
        historyAt += std::filesystem::path(p).filename().string().size() + 1 + 9;
    historyAt += 3 * 32;
    // The offsets are added up by hand, so the known count of 1 is checked first. If the layout
    // changes, the test stops here instead of patching the wrong bytes.
    int32_t firstCount;
    std::memcpy(&firstCount, bytes.data() + historyAt, 4);
    ASSERT_EQ(firstCount, 1) << "layout offsets as the test expects";

    struct Patch {
        const char* what;
        size_t at;
        int32_t value;
    };
    // The values aim at the reader's arithmetic as well as its limits. A history count of
    // 0x40000000 at four bytes a record makes 2^32, which is 0 in 32 bits, so a size check done in
    // 32 bits would let it pass.
    const Patch patches[] = {
        {"negative image count", 12, -1},
        {"huge image count", 12, 0x7fffffff},
        {"negative history count", historyAt, -5},
        {"huge history count", historyAt, 0x40000000},
        {"negative thumbnail length", 16 + 256 + 107 + 8 + 20 + 16 + 36 + 76 + 12, -4},
        {"huge thumbnail length", 16 + 256 + 107 + 8 + 20 + 16 + 36 + 76 + 12, 70000},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::string b = bytes;
        std::memcpy(b.data() + p.at, &p.value, 4);
        bool untouched = false;
        EXPECT_EQ(loadBytes(bad, b, false, &untouched), kLoadDamaged);
        EXPECT_TRUE(untouched);
    }
    // A resize record of a negative size, and a lens type past the list.
    {
        std::string b = bytes;
        const std::string rec = i32(kHistScale) + i32(-20) + i32(10);
        // The eight bytes replaced are the count and the mirror code. The new record has two sides
        // after its code, so the file grows by eight bytes and the blocks after it keep their
        // content.
        b.replace(historyAt, 8, i32(1) + rec);
        bool untouched = false;
        EXPECT_EQ(loadBytes(bad, b, false, &untouched), kLoadDamaged);
        EXPECT_TRUE(untouched);
    }
}

// Stored tiles and blend zones reach the stitch clamped to the right image
// (160 x 100): rectangles cut to it, empty ones dropped, offsets bounded by
// its size, zones inside its width.
TEST_F(Layouts, StoredTilesAndBlendZonesReachTheStitchInsideTheImage)
{
    RoundDoc src;
    fill(&src, 2);
    // The expected numbers below hold for a right image of exactly this size, so both sides are
    // checked first.
    ASSERT_EQ(src.image(1)->width, 160);
    ASSERT_EQ(src.image(1)->height, 100);
    const std::vector<std::vector<_tileoffset>> stored = {
        {
            {{0, 0, 16, 16}, {1, -1}},                  // inside: as stored
            {{150, 90, 400, 300}, {5, 5}},              // cut to (150, 90, 160, 100)
            {{-20, -30, 10, 5}, {INT32_MAX, INT32_MIN}}, // (0, 0, 10, 5), offset (160, -100)
            {{170, 0, 200, 50}, {0, 0}},                // right of the image: dropped
            {{50, 50, 40, 60}, {0, 0}},                 // inverted: dropped
        },
        {{{0, 0, 16, 16}, {-400, 300}}}, // offset (-160, 100)
    };
    // (A negative start or an end before the start is damage, found earlier.)
    src.buildOverlaps(stored, {{30, 1000000}, {500, 900}});
    const std::string path = dir.file("tiles.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);

    g_stitch = {};
    RoundDoc back;
    int level = -1;
    char missing[kProjectPathBufferSize];
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &back, &level, missing, nullptr), kLoadOk);
    ASSERT_EQ(g_stitch.calls, 1);
    ASSERT_EQ(g_stitch.tiles.size(), 2u);
    struct Want {
        int left, top, right, bottom, dx, dy;
    };
    // Of the five tiles in the first overlap, the two without any area inside the image are gone
    // and the other three keep their order. The offsets INT32_MAX and INT32_MIN become 160 and
    // -100, the image's width and negative height.
    const std::vector<std::vector<Want>> want = {
        {{0, 0, 16, 16, 1, -1}, {150, 90, 160, 100, 5, 5}, {0, 0, 10, 5, 160, -100}},
        {{0, 0, 16, 16, -160, 100}},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        // Fatal, because the loop below reads as many tiles as are wanted, whether or not they
        // arrived.
        ASSERT_EQ(g_stitch.tiles[i].size(), want[i].size()) << "overlap " << i;
        for (size_t k = 0; k < want[i].size(); ++k) {
            SCOPED_TRACE(testing::Message() << "overlap " << i << " tile " << k);
            const _tileoffset& t = g_stitch.tiles[i][k];
            const Want& w = want[i][k];
            EXPECT_EQ(t.rect.left, w.left);
            EXPECT_EQ(t.rect.top, w.top);
            EXPECT_EQ(t.rect.right, w.right);
            EXPECT_EQ(t.rect.bottom, w.bottom);
            EXPECT_EQ(t.offset.x, w.dx);
            EXPECT_EQ(t.offset.y, w.dy);
        }
    }
    ASSERT_EQ(g_stitch.blend.size(), 2u);
    // The first zone keeps its start and has its end cut from 1000000 to the width. The second
    // lies wholly to the right of the image, so both its numbers become 160 and the zone is empty.
    EXPECT_EQ(g_stitch.blend[0], std::make_pair(30, 160));
    EXPECT_EQ(g_stitch.blend[1], std::make_pair(160, 160));
}

// A mask whose size its short code cannot fill is damage found before the
// document changes, also when the width is near the int limit.
TEST_F(Layouts, MaskSizesBeyondTheirCodeAreDamage)
{
    RoundDoc src;
    fill(&src, 2);
    const std::string path = dir.file("s.oxp"), bad = dir.file("bad.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    const std::string bytes = readFile(path);
    // The mask block: two images without a mask, then length, width, height.
    const std::string sides = i32(160) + i32(100);
    size_t at = std::string::npos;
    // The pair 160 and 100 also stands after each image name. A match counts only where two zero
    // lengths, for the images without a mask, stand before the third length field, that is, 12 to
    // 5 bytes in front of the sides.
    for (size_t p = bytes.find(sides); p != std::string::npos; p = bytes.find(sides, p + 1))
        if (p >= 12 && bytes.compare(p - 12, 8, i32(0) + i32(0)) == 0)
            at = p;
    ASSERT_NE(at, std::string::npos) << "mask block as the test expects";

    // The sizes strain the arithmetic in different ways. Rounding a width of 0x7fffffff up to
    // whole bytes adds 7 and overflows an int, and 8 pixels by 2^30 rows make a gigabyte at one
    // bit per pixel.
    const struct {
        const char* what;
        int32_t w, h;
    } cases[] = {
        {"width at the int limit", 0x7fffffff, 1},
        {"a gigabyte of rows", 8, 1 << 30},
        {"more than 2 GB", 160, 0x7fffffff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = bytes;
        // Only the sides change. The stored length and the code bytes stay as they were, so the
        // file is complete and the wrong size is its one fault.
        b.replace(at, 8, i32(c.w) + i32(c.h));
        bool untouched = false;
        EXPECT_EQ(loadBytes(bad, b, false, &untouched), kLoadDamaged);
        EXPECT_TRUE(untouched);
    }
}

TEST_F(Layouts, MultiRowConnectedListLongerThanTheImagesIsDamage)
{
    PanoramaMultiRow src(L"m", 2);
    std::vector<std::string> paths = photos;
    ASSERT_TRUE(src.loadImages(&paths, false, nullptr, -1));
    src.setStatus(10);
    src.getConnectedImages()->assign({src.image(0), src.image(1)});
    const std::string path = dir.file("c.oxp"), bad = dir.file("bad.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    std::string bytes = readFile(path);
    // The connected list follows the empty pairs block: count 2, indices 0 and 1.
    const std::string list = i32(0) + i32(2) + i32(0) + i32(1);
    // The sixteen bytes found are the pair count, the list count and the two indices. The patches
    // below therefore use at + 4 for the list count and at + 12 for the second index.
    const size_t at = bytes.find(list);
    ASSERT_NE(at, std::string::npos);
    bool untouched = false;
    std::string b = bytes;
    b.replace(at + 4, 4, i32(4));
    EXPECT_EQ(loadBytes(bad, b, true, &untouched), kLoadDamaged);
    EXPECT_TRUE(untouched);
    // One index more than there are images, with all its bytes there, and a
    // negative count.
    const int n = src.imageCount();
    // With three images this is a count of 4 followed by four valid indices, 0, 1, 0 and 1. The
    // bytes are all there and every index exists, so the length of the list is the one thing left
    // to refuse.
    std::string tooLong = i32(n + 1);
    for (int k = 0; k <= n; ++k)
        tooLong += i32(k % 2);
    for (const std::string& list2 : {tooLong, i32(-1) + i32(0) + i32(1)}) {
        b = bytes;
        b.replace(at + 4, 12, list2);
        untouched = false;
        EXPECT_EQ(loadBytes(bad, b, true, &untouched), kLoadDamaged) << list2.size();
        EXPECT_TRUE(untouched);
    }
    // An index past the images ends the list; the file is sound.
    b = bytes;
    // Three images have the indices 0 to 2. The entry 3 ends the list after its first one, which
    // is why one connected image remains below.
    b.replace(at + 12, 4, i32(3));
    PanoramaMultiRow back(L"b", 3);
    ASSERT_TRUE(writeFile(bad, b));
    ASSERT_EQ(ProjectFile::loadProject(bad.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
    EXPECT_EQ(back.getConnectedImages()->size(), 1u);
    // A pair naming an image past the count.
    b = bytes;
    // The pair count becomes 1, and 37 zero bytes are put in for the pair. Its first four bytes
    // are then set to image 7, while the project has three.
    b.replace(at, 4, i32(1) + std::string(37, '\0'));
    int32_t seven = 7;
    std::memcpy(b.data() + at + 4, &seven, 4);
    EXPECT_EQ(loadBytes(bad, b, true, &untouched), kLoadDamaged);
    EXPECT_TRUE(untouched);
}

// The settings block is stored raw; a bool byte other than 0 and 1 in a file
// must come back as a plain true, in either layout.
TEST_F(Layouts, BoolBytesOfTheStoredSettingsComeBackAsZeroOrOne)
{
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-row" : "single-row");
        std::unique_ptr<PanoramaBase> src;
        if (multi) {
            auto m = std::make_unique<PanoramaMultiRow>(L"m", 2);
            std::vector<std::string> paths = photos;
            ASSERT_TRUE(m->loadImages(&paths, false, nullptr, -1));
            m->config()->presetsConfirmed = true;
            src = std::move(m);
        } else {
            auto r = std::make_unique<RoundDoc>();
            fill(r.get(), 1);
            src = std::move(r);
        }
        // An unusual value, so that a default cannot be taken for it. After the load it proves
        // that the settings came from the file.
        src->config()->focalLength = 12.3456789;
        const std::string path = dir.file(multi ? "bm.oxp" : "bs.oxp");
        ASSERT_EQ(ProjectFile::saveProject(path.c_str(), src.get()), 1);
        std::string bytes = readFile(path);
        // The block is stored as it lies in memory, so the settings of the saved document serve as
        // the search text. It is read after the save, when both hold the same bytes.
        const std::string block(reinterpret_cast<const char*>(src->config()), kPanoConfigStoredBytes);
        const size_t at = bytes.find(block);
        ASSERT_NE(at, std::string::npos);
        for (size_t off : kPanoConfigBoolOffsets)
            if (off != 0) // full360 changes the image list; its byte is checked alone below
                bytes[at + off] = char(126);
        for (const bool closing : {false, true}) {
            std::string b = bytes;
            if (closing)
                b[at] = char(126);
            ASSERT_TRUE(writeFile(path, b));
            std::unique_ptr<PanoramaBase> back;
            if (multi)
                back = std::make_unique<PanoramaMultiRow>(L"b", 3);
            else
                back = std::make_unique<RoundDoc>();
            // The return code is left unchecked, since switching full360 on changes which images
            // the project is expected to have. What counts is the settings the document holds
            // afterwards.
            ProjectFile::loadProject(path.c_str(), back.get(), nullptr, nullptr, nullptr);
            // Read as bytes, because reading a bool that holds a value such as 126 is undefined
            // and could give either answer.
            const auto* raw = reinterpret_cast<const unsigned char*>(back->config());
            ASSERT_DOUBLE_EQ(back->config()->focalLength, 12.3456789) << "the block was taken";
            for (size_t off : kPanoConfigBoolOffsets)
                EXPECT_LE(raw[off], 1) << "byte " << off;
            if (closing)
                EXPECT_EQ(raw[0], 1);
            else
                EXPECT_EQ(raw[41], 1) << "a stored nonzero byte is true";
        }
    }
}

// The doubles of the stored settings block reach the exposure tables, the
// angle computations and their casts to int as they stand: one outside what
// the program itself can give is damage, in either layout, found before the
// document changes.
TEST_F(Layouts, StoredSettingsDoublesOutsideTheirRangeAreDamage)
{
    // The offset counts from the start of the stored settings block, and the row's label tells
    // which double is there. The rows marked sound sit at a limit or just look odd, and guard
    // against a check that is too strict.
    struct Case {
        const char* what;
        size_t offset;
        double value;
        bool sound;
    };
    // Every comparison with NaN is false. A check written as "below the minimum or above the
    // maximum" would let it pass, which is why it has a row here.
    const double nan = std::nan("");
    const Case cases[] = {
        {"exposure amount 1e300", 88, 1e300, false},
        {"exposure amount -1", 88, -1.0, false},
        {"exposure amount at its limit", 88, 100.0, true},
        {"exposure brightness -1e300", 80, -1e300, false},
        {"exposure brightness 101", 80, 101.0, false},
        {"exposure brightness at its limit", 80, -100.0, true},
        {"output gamma 0", 112, 0.0, false},
        {"output gamma 1e300", 112, 1e300, false},
        {"output gamma NaN", 112, nan, false},
        {"focal length 0", 8, 0.0, false},
        {"focal length 1e300", 8, 1e300, false},
        {"film width -36", 16, -36.0, false},
        {"film height 1e300", 24, 1e300, false},
        {"horizon 1e300", 32, 1e300, false},
        {"horizon above the picture", 32, -0.5, true},
        {"horizontal angle -1", 64, -1.0, false},
        {"vertical angle 1e300", 72, 1e300, false},
        {"vertical angle infinite", 72, HUGE_VAL, false},
    };
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-row" : "single-row");
        std::unique_ptr<PanoramaBase> src;
        if (multi) {
            auto m = std::make_unique<PanoramaMultiRow>(L"m", 2);
            std::vector<std::string> paths = photos;
            ASSERT_TRUE(m->loadImages(&paths, false, nullptr, -1));
            m->config()->presetsConfirmed = true;
            src = std::move(m);
        } else {
            auto r = std::make_unique<RoundDoc>();
            fill(r.get(), 1);
            src = std::move(r);
        }
        // Exposure correction on, so that the tables use every value.
        src->config()->autoCorrect = true;
        const std::string path = dir.file(multi ? "dm.oxp" : "ds.oxp"), bad = dir.file("bad.oxp");
        ASSERT_EQ(ProjectFile::saveProject(path.c_str(), src.get()), 1);
        const std::string bytes = readFile(path);
        const std::string block(reinterpret_cast<const char*>(src->config()), kPanoConfigStoredBytes);
        const size_t at = bytes.find(block);
        ASSERT_NE(at, std::string::npos);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::string b = bytes;
            // The eight bytes of one double are replaced by eight others, so the length of the
            // file and all other offsets stay as they are.
            b.replace(at + c.offset, 8, f64(c.value));
            bool untouched = false;
            const int code = loadBytes(bad, b, multi, &untouched);
            if (c.sound) {
                EXPECT_EQ(code, kLoadOk);
                continue;
            }
            EXPECT_EQ(code, kLoadDamaged);
            EXPECT_TRUE(untouched);
        }
    }
}

// A photograph whose size is not the stored one is told from its header:
// the project is refused with code 9 before any photograph is decoded (a
// small file can claim a size that takes minutes and gigabytes), and the
// document stays as it was.
TEST_F(Layouts, APhotographOfAnotherSizeIsRefusedFromItsHeader)
{
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-row" : "single-row");
        std::unique_ptr<PanoramaBase> src;
        if (multi) {
            auto m = std::make_unique<PanoramaMultiRow>(L"m", 2);
            std::vector<std::string> paths = photos;
            ASSERT_TRUE(m->loadImages(&paths, false, nullptr, -1));
            src = std::move(m);
        } else {
            auto r = std::make_unique<RoundDoc>();
            fill(r.get(), 0);
            src = std::move(r);
        }
        const std::string path = dir.file(multi ? "zm.oxp" : "zs.oxp");
        ASSERT_EQ(ProjectFile::saveProject(path.c_str(), src.get()), 1);
        // The photograph is overwritten by each case below. Its bytes are kept so that it can be
        // restored for the second layout, which has to load the same three files.
        const std::string kept = readFile(photos[1]);
        // The first row shows that other pixels do not matter, only the size. The turned one has
        // the same number of pixels, so both sides have to be compared and not their product.
        struct Case {
            const char* what;
            int w, h;
            int code;
        } cases[] = {
            {"the same size, other pixels", 160, 100, kLoadOk},
            {"larger", 4000, 3000, kLoadImageSizeChanged},
            {"turned", 100, 160, kLoadImageSizeChanged},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(test::writeJpeg(photos[1], c.w, c.h, {}, 99));
            std::unique_ptr<PanoramaBase> back;
            if (multi)
                back = std::make_unique<PanoramaMultiRow>(L"b", 3);
            else
                back = std::make_unique<RoundDoc>();
            // Cleared before each load, so that a status left by the sound case, which does read
            // the photographs, is not taken for one from this load.
            rec.statuses.clear();
            EXPECT_EQ(ProjectFile::loadProject(path.c_str(), back.get(), nullptr, nullptr, nullptr), c.code);
            if (c.code == kLoadOk)
                continue;
            EXPECT_EQ(back->imageCount(), 0);
            EXPECT_EQ(back->getStatus(), 0);
            // No photograph was even started on.
            for (const std::wstring& s : rec.statuses)
                EXPECT_EQ(s.find(L"photo"), std::wstring::npos) << QString::fromStdWString(s).toStdString();
        }
        ASSERT_TRUE(writeFile(photos[1], kept));
    }
}

TEST_F(Layouts, EffectWithoutModuleIsSkippedWithAMessage)
{
    RoundDoc src;
    fill(&src, 3);
    auto* result = new PanoImage(40, 20, PT_BGRA8);
    // The record holds its kind, the length of its data, a number for the effect and then the
    // data, here the four bytes "abcd". The length lets a reader step over an effect it cannot
    // run.
    const std::string effect = i32(kHistEffect) + i32(4) + i32(1805) + "abcd";
    result->history.push_back(new char[effect.size()]);
    std::memcpy(result->history.back(), effect.data(), effect.size());
    src.setResult(result);
    const std::string path = dir.file("fx.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    RoundDoc back;
    rec.errors.clear();
    EXPECT_EQ(ProjectFile::loadProject(path.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
    // One message for one skipped effect, while the project as a whole still opens.
    EXPECT_EQ(rec.errors.size(), 1u);
}

// The crop of the last render is rendered again on open, at whatever size
// it names: corners a little past the panorama are moved onto it, corners
// farther out than the panorama's own width or height are damage.
TEST_F(Layouts, StoredCropOutsideThePanoramaIsClippedOrDamage)
{
    RoundDoc src;
    fill(&src, 3);
    const std::string path = dir.file("crop.oxp"), bad = dir.file("bad.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    const std::string bytes = readFile(path);
    auto fixed = [](const _cornerstruct& q) {
        // The corners are stored as 32-bit numbers with 8 bits of fraction: 10 becomes 2560 and
        // -2.5 becomes -640. Multiples of 1/256 come back exactly, so the test may compare doubles
        // for equality.
        std::string s;
        for (double v : {q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4})
            s += i32(int32_t(v * 256.0));
        return s;
    };
    const std::string stored = fixed(src.cropCorners());
    const size_t at = bytes.find(stored);
    ASSERT_NE(at, std::string::npos);
    // Loaded once without a patch to learn the panorama's size, on which all the cases below are
    // built.
    RoundDoc sized;
    ASSERT_EQ(ProjectFile::loadProject(path.c_str(), &sized, nullptr, nullptr, nullptr), kLoadOk);
    const double W = sized.panoWidth(), H = sized.panoHeight();
    // Three widths of 160 less the offsets 41 and 42 make 397, and one row of vertical offset
    // makes 101. If fill changes its offsets, these two numbers change with it.
    ASSERT_EQ(W, 397);
    ASSERT_EQ(H, 101);
    // A corner may lie up to one panorama size outside on either side, so x may run from -397 to
    // 794 and is then moved to between 0 and 397. At 795 or -398 it is damage. The last row,
    // 8388607.99, still fits the 32-bit form just below its end at 8388608.
    struct Case {
        const char* what;
        _cornerstruct stored;
        bool sound;
        _cornerstruct opened;
    } cases[] = {
        {"inside", {10, 5, 300, 5, 300, 90, 10, 90}, true, {10, 5, 300, 5, 300, 90, 10, 90}},
        {"a little past every edge", {-4, -2, W + 3, -2.5, W + 3, H + 6, -4, H + 0.25}, true, {0, 0, W, 0, W, H, 0, H}},
        {"one panorama size out", {-W, 5, 2 * W, -H, 2 * W, 2 * H, -W, 90}, true, {0, 5, W, 0, W, H, 0, 90}},
        {"a pixel beyond a width to the right", {10, 5, 2 * W + 1, 5, 300, 90, 10, 90}, false, {}},
        {"a pixel beyond a width to the left", {10, 5, 300, 5, 300, 90, -W - 1, 90}, false, {}},
        {"a pixel beyond a height below", {10, 5, 300, 5, 300, 2 * H + 1, 10, 90}, false, {}},
        {"a pixel beyond a height above", {10, -H - 1, 300, 5, 300, 90, 10, 90}, false, {}},
        {"a corner at the fixed-point limit", {10, 5, 300, 5, 300, 8388607.99, 10, 90}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = bytes;
        b.replace(at, stored.size(), fixed(c.stored));
        ASSERT_TRUE(writeFile(bad, b));
        RoundDoc back;
        const int code = ProjectFile::loadProject(bad.c_str(), &back, nullptr, nullptr, nullptr);
        if (!c.sound) {
            EXPECT_EQ(code, kLoadDamaged);
            continue;
        }
        ASSERT_EQ(code, kLoadOk);
        const auto values = [](const _cornerstruct& q) {
            return std::vector<double>{q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4};
        };
        EXPECT_EQ(values(back.cropCorners()), values(c.opened));
    }
}

// A resize of the rendered panorama or of an image is refused beyond the
// scale dialog's side; the rendered panorama's also beyond 1.5e9 pixels,
// the per-image replay's limit, since it is written out whole to a
// temporary file at the open.
TEST_F(Layouts, StoredResizesAreBoundedBySideAndArea)
{
    RoundDoc src;
    fill(&src, 3);
    auto* result = new PanoImage(40, 20, PT_BGRA8);
    const std::string scale = i32(kHistScale) + i32(20) + i32(10);
    result->history.push_back(new char[scale.size()]);
    std::memcpy(result->history.back(), scale.data(), scale.size());
    src.setResult(result);
    const std::string path = dir.file("scale.oxp"), bad = dir.file("bad.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    const std::string bytes = readFile(path);
    // The result's history is stored after those of the images, so the last match is taken.
    const size_t resultAt = bytes.rfind(scale);
    ASSERT_NE(resultAt, std::string::npos);
    // The first image's history: a count of 1 and its flip.
    size_t historyAt = 16 + 256 + 107 + 8 + 20 + 16 + 36 + 76 + 12 + 4;
    for (const std::string& p : photos)
        historyAt += std::filesystem::path(p).filename().string().size() + 1 + 9;
    historyAt += 3 * 32;
    ASSERT_EQ(bytes.substr(historyAt, 8), i32(1) + i32(kHistMirror)) << "layout offsets as the test expects";

    // The side limit is 300000 for both kinds. For the result, 250000 x 6000 makes exactly 1.5e9
    // pixels and passes, while 250001 x 6000 makes 1500006000 and fails. A side of zero is refused
    // as well.
    struct Case {
        bool ofResult; // else of the first image
        int32_t w, h;
        bool sound;
    } cases[] = {
        {true, 300000, 1, true},     {true, 300001, 1, false},   {true, 1, 300001, false},
        {true, 250000, 6000, true},  {true, 250001, 6000, false}, {true, 6000, 250001, false},
        {true, 0, 10, false},        {false, 300000, 1, true},   {false, 300001, 1, false},
        {false, 1, 300000, true},    {false, 1, 300001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ofResult ? "result " : "image ") << c.w << " x " << c.h);
        std::string b = bytes;
        const std::string rec = i32(kHistScale) + i32(c.w) + i32(c.h);
        if (c.ofResult)
            b.replace(resultAt, rec.size(), rec);
        else
            b.replace(historyAt, 8, i32(1) + rec);
        // The parser is called by itself first, so the sound rows can be tested without carrying
        // out a resize of up to 1.5e9 pixels.
        detail::ProjectBody body;
        EXPECT_EQ(detail::parseSingleRow(b.data(), b.size(), &body), c.sound);
        if (c.sound)
            continue;
        bool untouched = false;
        EXPECT_EQ(loadBytes(bad, b, false, &untouched), kLoadDamaged);
        EXPECT_TRUE(untouched);
    }
}

// A result scaled after its render comes back at that size, with its
// hotspots, and keeps the size through a further save.
TEST_F(Layouts, ScaledResultKeepsItsSizeThroughAReopen)
{
    RoundDoc src;
    fill(&src, 3);
    src.setResult(new PanoImage(40, 20, PT_BGRA8));
    // The resize shrinks the result from 40 x 20 to half of that. RoundDoc renders at 40 x 20 on
    // opening, so a width of 20 there shows that the stored resize was replayed.
    ASSERT_TRUE(src.ResizePanorama(20, 10));
    ASSERT_EQ(src.resultImage()->width, 20);
    const std::string path = dir.file("scaled.oxp"), again = dir.file("again.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);
    // The first round opens the project and writes the second file, and the second round opens
    // that one. The order matters, since the second file does not exist before.
    for (const std::string& p : {path, again}) {
        SCOPED_TRACE(p);
        RoundDoc back;
        ASSERT_EQ(ProjectFile::loadProject(p.c_str(), &back, nullptr, nullptr, nullptr), kLoadOk);
        ASSERT_NE(back.resultImage(), nullptr);
        EXPECT_EQ(back.resultImage()->width, 20);
        EXPECT_EQ(back.resultImage()->height, 10);
        EXPECT_EQ(back.hotspots()->size(), 1);
        if (p == path) {
            ASSERT_EQ(ProjectFile::saveProject(again.c_str(), &back), 1);
        }
    }
}

// The resize of the result at the open goes to a temporary file: on a full
// temporary disk it stops at the first row that cannot be written, and
// the open ends with its own message, not the writer's "Fehler beim
// Speichern!"; a cancel during it stops it too.
TEST_F(Layouts, ResultResizeAtTheOpenStopsOnAFullDiskAndOnCancel)
{
    RoundDoc src;
    fill(&src, 3);
    auto* result = new PanoImage(40, 20, PT_BGRA8);
    // The target has 300 rows of 400 pixels. At three or four bytes a pixel, the limit of 100000
    // bytes is reached after 62 to 83 rows, which lies between the two bounds checked below.
    const std::string scale = i32(kHistScale) + i32(400) + i32(300);
    result->history.push_back(new char[scale.size()]);
    std::memcpy(result->history.back(), scale.data(), scale.size());
    src.setResult(result);
    const std::string path = dir.file("resize.oxp");
    ASSERT_EQ(ProjectFile::saveProject(path.c_str(), &src), 1);

    // Static, so that the lambda below can reach it without a capture.
    static std::vector<QString> writerBoxes;
    writerBoxes.clear();
    const auto keptBox = BmpIO::criticalMessage;
    BmpIO::criticalMessage = [](const QString& text, const QString&) { writerBoxes.push_back(text); };
    struct Case {
        const char* what;
        rlim_t fileLimit; // 0: none
        bool cancelAt20;
        int code;
    } cases[] = {
        {"temporary file limited to 100 kB", 100000, false, kLoadImagesFailed},
        {"cancelled at row 20", 0, true, kLoadCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int lastRow = -1;
        bool cancel = false;
        HostHooks& hooks = hostHooks();
        // The hooks put in next refer to variables of this round of the loop. They have to be
        // taken out before the round ends, so the old ones are copied here.
        const HostHooks kept = hooks;
        hooks.progressSet = [&](int done, int total) {
            // Other steps of the load report progress as well. The total of 300, the number of
            // rows in the target, picks out the resize.
            if (total == 300)
                lastRow = std::max(lastRow, done);
            // The cancel is raised from within the progress report once row 20 is reached, so it
            // arrives in the middle of the resize and not before it.
            cancel = c.cancelAt20 && lastRow >= 20;
        };
        hooks.progressCanceled = [&] { return cancel; };
        rec.errors.clear();
        writerBoxes.clear();
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        if (c.fileLimit) {
            rlimit lim = old;
            lim.rlim_cur = c.fileLimit;
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        RoundDoc back;
        const int code = ProjectFile::loadProject(path.c_str(), &back, nullptr, nullptr, nullptr);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        // Hooks, limit and signal handler are all restored before the first check. A fatal check
        // leaves the test at once, and would otherwise leave them in place for the tests that
        // follow.
        hooks = kept;
        EXPECT_EQ(code, c.code);
        EXPECT_GE(lastRow, 20) << "the resize began";
        EXPECT_LT(lastRow, 100) << "the resize went on";
        ASSERT_NE(back.resultImage(), nullptr);
        // The resize failed, so the document still has the result in the size at which it was
        // rendered.
        EXPECT_EQ(back.resultImage()->width, 40);
        EXPECT_TRUE(writerBoxes.empty()) << writerBoxes.front().toStdString();
        if (c.code == kLoadImagesFailed) {
            ASSERT_EQ(rec.errors.size(), 1u);
            // A position of 0 means that the message begins with this text; whatever follows it is
            // left open.
            EXPECT_EQ(rec.errors[0].find(L"Nicht ausreichend tempor\u00e4rer Speicher"), 0u);
        } else {
            EXPECT_TRUE(rec.errors.empty());
        }
        EXPECT_FALSE(std::filesystem::exists(PanoramaBase::resizeTmpPath()));
    }
    BmpIO::criticalMessage = keptBox;
}

} // namespace
} // namespace orx

namespace orx {
namespace {

// The fuzzer's seed files are sound projects of the versions they name.
TEST(LayoutSeeds, EverySeedParses)
{
    const std::filesystem::path folder = std::filesystem::path(ORX_PROJECT_SEEDS);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string bytes = readFile(entry.path().string());
        detail::ProjectBody body;
        // The file name decides the parser: names beginning with "multi" are read as multi-row and
        // all others as single-row, so a new seed has to be named accordingly.
        const bool multi = entry.path().filename().string().rfind("multi", 0) == 0;
        const bool ok = multi ? detail::parseMultiRow(bytes.data(), bytes.size(), ProjectFile::pairsWalker(), &body)
                              : detail::parseSingleRow(bytes.data(), bytes.size(), &body);
        EXPECT_TRUE(ok) << entry.path().filename();
        // Every seed holds two images. The count shows that the parser read the body and did not
        // merely accept it.
        EXPECT_EQ(body.n, 2) << entry.path().filename();
        ++seen;
    }
    // Without this, an empty folder would pass, as the loop would check nothing.
    EXPECT_GE(seen, 20);
}

} // namespace
} // namespace orx
