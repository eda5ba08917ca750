/*
 * Checks the table of callbacks that the host hands out through `orx::PanoInterface`: its memory
 * layout, and what each slot does with and without a matching hook. The fixture clears the shared
 * hook record, fills the table and keeps a pointer to it, and the tests then call through the
 * slots as a user of the table would. Where a test installs a lambda in `hostHooks()`, the call
 * travels from slot to hook and its result comes back converted to the slot's plain C types.
 * Several tests concern text buffers, where a string is delivered whole or not at all.
 */
#include "app/shell/host/pano_interface.h"

#include "app/shell/host/host_hooks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using orx::_PanoInterface;

// Each test starts with a freshly filled table and no user-interface ends.
class HostTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook record is shared by the whole process, so it is emptied first; a lambda left by
        // an earlier test would otherwise answer calls in this one.
        orx::hostHooks() = {};
        initPanoInterface();
        t = orx::PanoInterface;
    }
    // The hooks installed by the tests capture locals by reference. Clearing them here keeps the
    // record from holding references to variables that died with the test body.
    void TearDown() override { orx::hostHooks() = {}; }
    _PanoInterface* t = nullptr;
};

// Pairs the offset the compiler gave a member with the slot number it must have; the name only
// labels failures.
struct SlotPosition {
    std::size_t offset;
    std::size_t slot;
    const char* name;
};

// The member name is used twice, for the offset and as text: `SLOT(2, pfree)` becomes
// `{offsetof(_PanoInterface, pfree), 2, "pfree"}`.
#define SLOT(n, member) {offsetof(_PanoInterface, member), n, #member}
// Slot numbers are written out by hand, so swapping two members in the struct fails the test even
// though the code still compiles.
const SlotPosition kSlots[] = {
    SLOT(0, palloc), SLOT(1, prealloc), SLOT(2, pfree), SLOT(3, repaintActive), SLOT(4, update),
    SLOT(5, updateControls), SLOT(6, updateThumbnail), SLOT(7, updateTitle), SLOT(8, horzImportEditUpdate),
    SLOT(9, messageBoxError), SLOT(10, messageBoxQuestion), SLOT(11, statusText), SLOT(12, toolboxUpdate),
    SLOT(13, toolboxVisible), SLOT(14, panoImportVisible), SLOT(15, panoImportUpdate),
    SLOT(16, toolboxSetOverlap), SLOT(17, writeJPG2Mem), SLOT(18, freeJPGMem), SLOT(19, getJPGFilterID),
    SLOT(20, expandFileName), SLOT(21, panoTempPath), SLOT(22, scrollBars), SLOT(23, setCursor),
    SLOT(24, filterGetParams), SLOT(25, filterGetID), SLOT(26, filterSetParams), SLOT(27, filterApply),
    SLOT(28, pan_exit), SLOT(29, getHotspotBitmapFilename), SLOT(30, getOverlayBitmapFilename),
    SLOT(31, panAlternativePath), SLOT(32, debugOut), SLOT(33, zoomIn), SLOT(34, zoomOut), SLOT(35, show),
    SLOT(36, clear), SLOT(37, setStatus), SLOT(38, setProgress), SLOT(39, canceled), SLOT(40, resetCanceled),
    SLOT(41, progMsgBoxError), SLOT(42, stitchConfig),
};
#undef SLOT

// The layout is a binary contract of 8-byte entries without padding: 43 slots take 344 bytes, and
// slot 42 starts at byte 336. Inserting, removing or reordering a member breaks it.
TEST_F(HostTable, FortyThreeSlotsInOrderNoneNull)
{
    ASSERT_EQ(std::size(kSlots), orx::kPanoInterfaceSlots);
    EXPECT_EQ(sizeof(_PanoInterface), 43 * 8u);
    ASSERT_EQ(t, &panoInterface);
    auto* raw = reinterpret_cast<const unsigned char*>(t);
    for (const SlotPosition& s : kSlots) {
        EXPECT_EQ(s.offset, s.slot * 8) << s.name;
        void* entry = nullptr;
        // The slots have different pointer types, so the bytes are copied out instead of reading
        // each one through a cast pointer.
        std::memcpy(&entry, raw + s.offset, sizeof(entry));
        EXPECT_NE(entry, nullptr) << s.name;
    }
}

// The last slot holds data, not a function. It must point at the live `config.stitch`, so a value
// set there is visible through the table at once, with no copy to refresh.
TEST_F(HostTable, SlotFortyTwoIsTheStitchBlock)
{
    EXPECT_EQ(t->stitchConfig, &config.stitch);
    EXPECT_EQ(orx::sconfig, &config.stitch);
    config.stitch.MinOverlap = 17;
    EXPECT_EQ(t->stitchConfig->MinOverlap, 17);
}

// Each stub puts its own tag before the text and title, so a single list shows which hook ran, in
// what order, and whether the two strings were swapped.
TEST_F(HostTable, MessageSlotsTakeTextFirstTitleSecond)
{
    std::vector<std::wstring> seen;
    orx::hostHooks().messageBoxError = [&](const std::wstring& text, const std::wstring& title) {
        seen.push_back(L"error|" + text + L"|" + title);
        return orx::kAnswerOk;
    };
    orx::hostHooks().messageBoxQuestion = [&](const std::wstring& text, const std::wstring& title) {
        seen.push_back(L"question|" + text + L"|" + title);
        return orx::kAnswerYes;
    };
    orx::hostHooks().progressMessageBoxError = [&](const std::wstring& text, const std::wstring& title) {
        seen.push_back(L"progress|" + text + L"|" + title);
    };
    EXPECT_EQ(t->messageBoxError(L"Datei fehlt", L"Fehler"), orx::kAnswerOk);
    // The hook's `kAnswerYes` must reach the caller as exactly this number, hence the literal.
    EXPECT_EQ(t->messageBoxQuestion(L"Weiter?", L"Hinweis"), 16384);
    // This hook returns nothing, so the slot supplies the 0 itself.
    EXPECT_EQ(t->progMsgBoxError(L"Abbruch", L"Fehler"), 0);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"error|Datei fehlt|Fehler", L"question|Weiter?|Hinweis",
                                               L"progress|Abbruch|Fehler"}));
}

TEST_F(HostTable, UnconnectedHooksBehaveAsWithoutThatWindow)
{
    // No box can be shown: a question counts as No, an error as acknowledged.
    EXPECT_EQ(t->messageBoxQuestion(L"Weiter?", L"Hinweis"), 65536);
    // Null text and title must be accepted too.
    EXPECT_EQ(t->messageBoxError(nullptr, nullptr), 1024);
    EXPECT_EQ(t->toolboxVisible(), 0);
    EXPECT_EQ(t->panoImportVisible(), 0);
    EXPECT_EQ(t->canceled(), 0);
    EXPECT_EQ(t->getJPGFilterID(), -1);
    unsigned char px[16] = {};
    // Starts non-zero so that the check below proves the slot resets the size as well as returning
    // null.
    int size = 123;
    EXPECT_EQ(t->writeJPG2Mem(px, 2, 2, &size), nullptr);
    EXPECT_EQ(size, 0);
    t->freeJPGMem(nullptr);
    EXPECT_EQ(t->filterGetParams(1801, nullptr), 0);
    EXPECT_EQ(t->filterGetID(3), 0);
    EXPECT_EQ(t->filterSetParams(nullptr), 0);
    EXPECT_EQ(t->filterApply(1801, nullptr, nullptr), 0);
    // A real address is passed because a null window gives 0 on its own; this way the 0 comes from
    // the missing hook.
    int dummyWindow = 0;
    EXPECT_EQ(t->scrollBars(&dummyWindow, 1, 1, 0), 0);
    // Without a chooser the bitmap slots report 0 and leave the caller's text alone, whereas
    // `panAlternativePath` below, whose result is not checked here, empties its buffer.
    char path[orx::kHostPathBufferSize] = "unchanged";
    EXPECT_EQ(t->getHotspotBitmapFilename(path), 0);
    EXPECT_EQ(t->getOverlayBitmapFilename(path), 0);
    EXPECT_STREQ(path, "unchanged");
    wchar_t folder[orx::kHostPathBufferSize] = L"x";
    t->panAlternativePath("/gone/img.jpg", folder);
    EXPECT_EQ(folder[0], L'\0');
    // Plain notifications do nothing.
    t->repaintActive();
    t->update();
    t->updateControls();
    t->updateThumbnail();
    t->updateTitle();
    t->statusText(L"Status");
    t->toolboxUpdate();
    t->toolboxSetOverlap(1, 1);
    t->setCursor(nullptr, 3);
    t->zoomIn();
    t->zoomOut();
    t->show(1);
    t->clear();
    t->setStatus(L"x");
    t->setProgress(1, 2);
    t->resetCanceled();
    t->debugOut("diagnostics are discarded");
}

TEST_F(HostTable, ConnectedHooksReceiveTheirArguments)
{
    std::vector<std::string> calls;
    auto& e = orx::hostHooks();
    e.repaintActive = [&] { calls.push_back("repaint"); };
    e.updateTitle = [&] { calls.push_back("title"); };
    e.toolboxSetOverlap = [&](int i, bool scroll) { calls.push_back("overlap " + std::to_string(i) + (scroll ? " scroll" : "")); };
    e.setCursor = [&](int code) { calls.push_back("cursor " + std::to_string(code)); };
    // Gives each argument its own decimal place, so a mix-up changes the sum: 1, 2 and 7 make 1000
    // + 200 + 7 = 1207.
    e.scrollBars = [&](void*, int h, int op, int v) { calls.push_back("scroll"); return h * 1000 + op * 100 + v; };
    e.progressShow = [&](int c) { calls.push_back("show " + std::to_string(c)); };
    e.progressSet = [&](int d, int n) { calls.push_back("progress " + std::to_string(d) + "/" + std::to_string(n)); };
    e.progressCanceled = [] { return true; };
    e.toolboxVisible = [] { return true; };
    e.filterGetID = [](int kind) { return 1800 + kind; };

    int window = 0;
    t->repaintActive();
    t->updateTitle();
    // The slot takes an int and the hook a bool: 2 arrives as true and adds " scroll", 0 in the
    // next call does not.
    t->toolboxSetOverlap(4, 2);
    t->toolboxSetOverlap(5, 0);
    t->setCursor(&window, 17);
    EXPECT_EQ(t->scrollBars(&window, 1, 2, 7), 1207);
    EXPECT_EQ(t->scrollBars(nullptr, 1, 1, 0), 0); // no window, no call
    t->show(1);
    // Negative values must pass through unaltered.
    t->setProgress(-1, -1);
    EXPECT_EQ(t->canceled(), 1);
    EXPECT_EQ(t->toolboxVisible(), 1);
    EXPECT_EQ(t->filterGetID(2), 1802);
    // Only one "scroll" is expected, which shows that the call with the null window never reached
    // the hook.
    EXPECT_EQ(calls, (std::vector<std::string>{"repaint", "title", "overlap 4 scroll", "overlap 5", "cursor 17",
                                               "scroll", "show 1", "progress -1/-1"}));
}

TEST_F(HostTable, AllocatorSlots)
{
    unsigned char* p = t->palloc(64);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 64);
    // The result replaces `p`, because the old block may have moved. Filling all 128 bytes
    // afterwards lets a memory checker notice a block that did not grow.
    p = t->prealloc(p, 128);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xCD, 128);
    t->pfree(p);
    EXPECT_EQ(t->palloc(0), nullptr);
}

struct ExpandCase {
    std::string name;
    int size;
    std::string expected;
};

// The size counts the terminator, so a name fits only if it is shorter than the buffer. One that
// does not fit yields an empty string, never a shortened path that could name another file.
TEST_F(HostTable, ExpandFileNameCopiesWholeNamesOnly)
{
    const ExpandCase cases[] = {
        {"/a/b.jpg", 16, "/a/b.jpg"},
        {"abcdefg", 8, "abcdefg"}, // length 7 < 8
        {"abcdefgh", 8, ""},       // exactly as long as the buffer
        {"abcdefghijk", 8, ""},
        {"", 1, ""},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name + " in " + std::to_string(c.size));
        // Eight extra '#' bytes follow the size told to the slot; the loop below finds any write
        // beyond it.
        std::vector<char> buf(std::size_t(c.size) + 8, '#');
        t->expandFileName(c.name.c_str(), buf.data(), c.size);
        EXPECT_EQ(std::string(buf.data()), c.expected);
        for (std::size_t i = std::size_t(c.size); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '#') << "written past the buffer at " << i;
    }
    // With size 0 there is no room even for a terminator, so nothing may be written.
    char untouched[4] = "xyz";
    t->expandFileName("a", untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
    t->expandFileName(nullptr, untouched, 4);
    EXPECT_STREQ(untouched, "");
}

// The path slots get no size and rely on the caller providing `kHostPathBufferSize` elements. A
// path of `cap - 1` characters still fits with its terminator; one of `cap` is refused.
TEST_F(HostTable, ChosenPathsAreCopiedWholeOrNotAtAll)
{
    const std::size_t cap = orx::kHostPathBufferSize;
    struct Case {
        std::size_t length;
        int chosen;
    };
    for (const Case c : {Case{1, 1}, Case{cap - 1, 1}, Case{cap, 0}, Case{4096, 0}}) {
        SCOPED_TRACE(c.length);
        const std::string path = "/" + std::string(c.length - 1, 'p');
        // These lambdas refer to this round's `path` and `c`, so they are installed anew in each
        // round and called before it ends.
        orx::hostHooks().chooseHotspotBitmap = [&] { return std::optional<std::string>(path); };
        orx::hostHooks().chooseOverlayBitmap = [&] { return std::optional<std::string>(path); };
        orx::hostHooks().alternativePath = [&](const std::string& missing) {
            EXPECT_EQ(missing, "/old/IMG_1.JPG");
            return std::wstring(c.length, L'w');
        };

        for (auto slot : {t->getHotspotBitmapFilename, t->getOverlayBitmapFilename}) {
            std::vector<char> buf(cap + 64, '#');
            // Makes the buffer non-empty, so an empty string after a refusal proves that the slot
            // wrote a terminator.
            buf[0] = 'x';
            EXPECT_EQ(slot(buf.data()), c.chosen);
            EXPECT_EQ(std::string(buf.data()), c.chosen ? path : std::string());
            for (std::size_t i = cap; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], '#') << "overrun at " << i;
        }

        std::vector<wchar_t> wbuf(cap + 64, L'#');
        t->panAlternativePath("/old/IMG_1.JPG", wbuf.data());
        EXPECT_EQ(std::wstring(wbuf.data()), c.chosen ? std::wstring(c.length, L'w') : std::wstring());
        for (std::size_t i = cap; i < wbuf.size(); ++i)
            ASSERT_EQ(wbuf[i], L'#') << "overrun at " << i;
    }

    // Choosing nothing differs from choosing too long a path: both return 0, but here the buffer
    // keeps its text.
    orx::hostHooks().chooseHotspotBitmap = [] { return std::optional<std::string>(); };
    char buf[orx::kHostPathBufferSize] = "keep";
    EXPECT_EQ(t->getHotspotBitmapFilename(buf), 0);
    EXPECT_STREQ(buf, "keep");
}

TEST_F(HostTable, TempPathIsComposedOnEveryCallIntoOneBuffer)
{
    config.TempRoot = L"/tmp/Grüße/";
    config.TempSub = L"pano_temp/";
    const char* first = t->panoTempPath();
    // The wide path comes back as UTF-8. The literal is split before "e" because that letter would
    // otherwise be read as part of the hex escape.
    EXPECT_STREQ(first, "/tmp/Gr\xC3\xBC\xC3\x9F" "e/pano_temp/");
    EXPECT_EQ(config.TempPath, L"/tmp/Grüße/pano_temp/");

    config.TempRoot = L"/var/tmp/";
    const char* second = t->panoTempPath();
    // Both calls return the same address, so the second overwrites the text behind `first`. A
    // caller that needs a path for longer must copy it.
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, "/var/tmp/pano_temp/");
    // The fixture does not reset `config`, so the test empties the fields it used.
    config.TempRoot.clear();
    config.TempSub.clear();
    config.TempPath.clear();
}

TEST_F(HostTable, ExitEndsTheProcessWithTheCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The slot ends the process, so the call runs in a child process and only its exit code is
    // examined; the "threadsafe" style starts that child by running the test binary afresh.
    EXPECT_EXIT(t->pan_exit(3), ::testing::ExitedWithCode(3), "");
}

} // namespace
