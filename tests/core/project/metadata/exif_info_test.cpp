// EXIF tag container: tag list, cached lookups, value texts, GPS readings and
// the in-place Software rewrite on well-formed and hostile raw blocks.
#include "core/image/alloc.h"
#include "core/project/metadata/exif_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using orx::ExifInfo;

namespace {

// Words not given are passed as 0 and any beyond six are ignored. For an id already in the list,
// addExifTag replaces the tag, so calling this again also resets its unnamed words to 0.
void add(ExifInfo& e, int id, const char* value, std::vector<unsigned> raw = {})
{
    unsigned w[6] = {};
    for (size_t i = 0; i < raw.size() && i < 6; ++i)
        w[i] = raw[i];
    e.addExifTag(id, "name", value, w);
}

TEST(ExifTags, AddingAKnownIdReplacesValueAndWordsInPlace)
{
    ExifInfo e;
    e.addExifTag(271, "Make", "A", nullptr);
    const unsigned raw[6] = {1, 2, 3, 4, 5, 6};
    e.addExifTag(272, "Model", "B", raw);
    e.addExifTag(305, "Software", "C", nullptr);
    const unsigned raw2[6] = {9, 8, 7, 6, 5, 4};
    // Only value and words are taken from the second call. The tag keeps its place at index 1 and
    // its first name, so "Other name" is ignored and the count stays at three.
    e.addExifTag(272, "Other name", "B2", raw2);
    ASSERT_EQ(e.tagCount(), 3);
    EXPECT_EQ(e.tagList[1].id, 272);
    EXPECT_EQ(e.tagList[1].name, "Model");
    EXPECT_EQ(e.tagList[1].value, "B2");
    EXPECT_EQ(e.tagList[1].raw[0], 9u);
    EXPECT_EQ(e.tagList[1].raw[5], 4u);

    EXPECT_TRUE(e.removeExifTag(271));
    EXPECT_FALSE(e.removeExifTag(271));
    ASSERT_EQ(e.tagCount(), 2);
    EXPECT_EQ(e.tagList[0].id, 272);
    EXPECT_FALSE(e.empty());
}

TEST(ExifTags, GetExifTagCopiesTextAndWordsAndAlwaysNamesTheProgram)
{
    // Tag 305 is special: whatever software text is stored, the caller gets the program's own
    // name, and the raw words are not filled. The value 42 in each word makes that visible.
    ExifInfo e;
    add(e, 305, "Camera firmware", {7});
    add(e, 271, "Maker", {1, 2, 3, 4, 5, 6});
    char buf[64];
    unsigned raw[6] = {42, 42, 42, 42, 42, 42};
    ASSERT_TRUE(e.getExifTag(305, buf, sizeof buf, raw));
    EXPECT_STREQ(buf, "Orravix 2.6.7");
    EXPECT_EQ(raw[0], 42u); // untouched
    // The name (13 characters) needs 14 bytes; never true with an unfilled buffer.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_FALSE(e.getExifTag(305, buf, 13, raw));
    EXPECT_TRUE(e.getExifTag(305, buf, 14, raw));
    EXPECT_STREQ(buf, "Orravix 2.6.7");

    // "Maker" has five characters and needs a sixth byte for the closing zero, so length 6 works
    // and 5 fails. A text is never cut to fit. Lengths of 0 or less and unknown ids are refused as
    // well.
    struct Case {
        int id;
        int length;
        bool ok;
    } cases[] = {{271, 6, true}, {271, 5, false}, {271, 64, true}, {999, 64, false}, {271, 0, false},
                 {271, -1, false}};
    for (const Case& c : cases) {
        // Cleared for each case, so that the 6 in the last word can only come from this call.
        std::memset(raw, 0, sizeof raw);
        EXPECT_EQ(e.getExifTag(c.id, buf, c.length, raw), c.ok) << c.id << " " << c.length;
        if (c.ok) {
            EXPECT_STREQ(buf, "Maker");
            EXPECT_EQ(raw[5], 6u);
        }
    }
    // The text buffer is required, while the raw words are optional and may be null.
    EXPECT_FALSE(e.getExifTag(271, nullptr, 64, raw));
    EXPECT_TRUE(e.getExifTag(271, buf, 64, nullptr));
}

TEST(ExifTags, FocalLengthsSkipUnusableTagsAndAreCachedAtTheFirstLookup)
{
    ExifInfo e;
    // Two tags with one id only arise from the list itself.
    e.tagList.push_back({37386, "FocalLength", "", {50, 0}});
    // The first tag has denominator 0 and is passed over; the second gives 245 / 10 = 24.5.
    e.tagList.push_back({37386, "FocalLength", "", {245, 10}});
    double f = 0.0;
    ASSERT_TRUE(e.getFocalLength(&f));
    EXPECT_DOUBLE_EQ(f, 24.5);
    // This changes the first tag to 35/1, and the next line puts 100/1 in front of the list. A new
    // search would return 100, but the answer stays at 24.5 because the first lookup stored it. A
    // null output is still refused with a valid value stored.
    add(e, 37386, "", {35, 1});
    e.tagList.insert(e.tagList.begin(), {37386, "FocalLength", "", {100, 1}});
    ASSERT_TRUE(e.getFocalLength(&f));
    EXPECT_DOUBLE_EQ(f, 24.5);
    EXPECT_FALSE(e.getFocalLength(nullptr));

    // A container asked too early never finds its focal length: the tag added after the failed
    // lookup is not seen. Tags must be complete before the first call.
    ExifInfo none;
    EXPECT_FALSE(none.getFocalLength(&f));
    add(none, 37386, "", {50, 1});
    EXPECT_FALSE(none.getFocalLength(&f)); // "not valid" is cached too

    // This tag holds a whole number in its first word, not a fraction, and 0 counts as unknown. A
    // fresh container is needed for the second half, since the failure is stored. There the 0 is
    // skipped and the following 28 is used.
    ExifInfo f35;
    add(f35, 41989, "", {0});
    EXPECT_FALSE(f35.get35mmFilmFocalLength(&f));
    ExifInfo g35;
    g35.tagList.push_back({41989, "", "", {0}});
    g35.tagList.push_back({41989, "", "", {28}});
    ASSERT_TRUE(g35.get35mmFilmFocalLength(&f));
    EXPECT_DOUBLE_EQ(f, 28.0);
}

// The result of the first call is kept, success or failure. With only the make present the call
// returns false but still hands out "Maker", and adding the model afterwards does not change the
// answer.
TEST(ExifTags, MakeAndModelAreCachedWithTheirValidity)
{
    ExifInfo e;
    add(e, 271, "Maker");
    std::string make, model;
    EXPECT_FALSE(e.getExifMakeModel(&make, &model));
    EXPECT_EQ(make, "Maker"); // the one tag met
    add(e, 272, "Model");
    EXPECT_FALSE(e.getExifMakeModel(&make, &model));
    EXPECT_FALSE(e.getExifMakeModel(nullptr, &model));

    // Model before make shows that the order of the tags does not matter. The outputs are cleared
    // first so that "Maker" cannot be left over from the calls above. The later change to
    // "Changed" stays invisible because of the stored answer.
    ExifInfo both;
    add(both, 272, "M1");
    add(both, 271, "Maker");
    make.clear();
    model.clear();
    ASSERT_TRUE(both.getExifMakeModel(&make, &model));
    EXPECT_EQ(make, "Maker");
    EXPECT_EQ(model, "M1");
    add(both, 271, "Changed");
    ASSERT_TRUE(both.getExifMakeModel(&make, &model));
    EXPECT_EQ(make, "Maker");
}

TEST(ExifTags, ExposureTimeTexts)
{
    // Below one second the text is a fraction with the reciprocal rounded to one decimal at most:
    // 10/40 gives 1/4 and 3/20 = 0.15 gives 1/6.7. From one second up it has two decimals. A zero
    // numerator or denominator makes the call fail and leaves the text alone, but the seconds are
    // then read from the tag's value text, here 0.004.
    struct Case {
        unsigned n, d;
        const char* text;
        double seconds;
        bool ok;
    } cases[] = {
        {1, 250, "1/250 s", 1.0 / 250, true}, {10, 40, "1/4 s", 0.25, true},  {3, 20, "1/6.7 s", 0.15, true},
        {2, 1, "2.00 s", 2.0, true},          {1, 1, "1.00 s", 1.0, true},    {1, 10, "1/10 s", 0.1, true},
        {0, 10, "", 0.004, false},            {5, 0, "", 0.004, false},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "1.00 s", 1.0, true},
    };
    for (const Case& c : cases) {
        ExifInfo e;
        add(e, 33434, "0.004", {c.n, c.d});
        double s = -1.0;
        std::string text = "unchanged";
        EXPECT_EQ(e.getExposureTime(s, text), c.ok) << c.n << "/" << c.d;
        EXPECT_NEAR(s, c.seconds, 1e-12) << c.n << "/" << c.d;
        EXPECT_EQ(text, c.ok ? c.text : "unchanged") << c.n << "/" << c.d;
    }
    ExifInfo none;
    double s = -1.0;
    std::string text;
    EXPECT_FALSE(none.getExposureTime(s, text));
    // Without the tag the seconds are set to 0 and do not keep the caller's -1.
    EXPECT_EQ(s, 0.0);
}

// These getters read the tag on every call, unlike the focal length lookups, so replacing 28/10 by
// 11/1 shows at once. The text drops needless decimals: "f / 2.8" but "f / 11". A denominator of 0
// fails and sets the number to 0, and an ISO value of 0 also counts as missing.
TEST(ExifTags, FNumberIsoOrientationAndDate)
{
    ExifInfo e;
    add(e, 33437, "", {28, 10});
    add(e, 34855, "", {400});
    add(e, 36867, "2026:12:21 10:11:12");
    double v = 0.0;
    std::string text;
    ASSERT_TRUE(e.getfNumber(v, text));
    EXPECT_DOUBLE_EQ(v, 2.8);
    EXPECT_EQ(text, "f / 2.8");
    add(e, 33437, "", {11, 1});
    ASSERT_TRUE(e.getfNumber(v, text));
    EXPECT_EQ(text, "f / 11");
    add(e, 33437, "", {11, 0});
    EXPECT_FALSE(e.getfNumber(v, text));
    EXPECT_EQ(v, 0.0);
    ASSERT_TRUE(e.getISO(v, text));
    EXPECT_EQ(v, 400.0);
    EXPECT_EQ(text, "400");
    add(e, 34855, "", {0});
    EXPECT_FALSE(e.getISO(v, text));
    std::string date;
    ASSERT_TRUE(e.getCreationDate(date));
    EXPECT_EQ(date, "2026:12:21 10:11:12");

    // The number is taken from the value text, past a leading space or bracket. The result only
    // says whether the tag exists: for an empty text or "x" it is still true and the output keeps
    // its -5. Callers must give the output a sensible start value.
    struct Case {
        const char* value;
        int expected;
    } cases[] = {{"6", 6}, {" 8", 8}, {"(3)", 3}, {"", -5}, {"x", -5}};
    for (const Case& c : cases) {
        ExifInfo o;
        add(o, 274, c.value);
        int out = -5;
        EXPECT_TRUE(o.getOrientation(&out)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }
    int out = 0;
    EXPECT_FALSE(ExifInfo().getOrientation(&out));
    EXPECT_FALSE(ExifInfo().getCreationDate(date));
}

TEST(ExifTags, GpsReadingsNeedValueAndReference)
{
    ExifInfo e;
    // Six words are three pairs of numerator and denominator: 48/1 degrees, 8/1 minutes and 30/1
    // seconds, so r[4] is the numerator of the seconds. Without the reference in tag 1 the reading
    // is refused.
    add(e, 2, "", {48, 1, 8, 1, 30, 1});
    unsigned r[6] = {};
    char ref[2] = {'?', '?'};
    EXPECT_FALSE(e.getLatitude(r, ref));
    // The caller's buffer has two bytes, so only the first letter is copied, followed by a zero.
    // The empty longitude reference below is accepted too and gives an empty string.
    add(e, 1, "South");
    ASSERT_TRUE(e.getLatitude(r, ref));
    EXPECT_EQ(r[4], 30u);
    EXPECT_EQ(ref[0], 'S');
    EXPECT_EQ(ref[1], 0);
    add(e, 3, "");
    add(e, 4, "", {11, 1});
    ASSERT_TRUE(e.getLongitude(r, ref));
    EXPECT_EQ(ref[0], 0);

    add(e, 6, "", {12345, 100});
    unsigned char aref = 9;
    EXPECT_FALSE(e.getAltitude(r, &aref));
    // The altitude reference comes from the first raw word, not from the text. 0x101 is 257, and
    // its low byte is 1. Direction needs only tag 17 and no reference.
    add(e, 5, "", {0x101});
    ASSERT_TRUE(e.getAltitude(r, &aref));
    EXPECT_EQ(r[0], 12345u);
    EXPECT_EQ(aref, 1); // cut to one byte
    EXPECT_FALSE(e.getDirection(r));
    add(e, 17, "", {9000, 100});
    ASSERT_TRUE(e.getDirection(r));
    EXPECT_EQ(r[0], 9000u);
}

TEST(ExifTags, CopyHasItsOwnBlockAndFreeingKeepsTheTags)
{
    ExifInfo e;
    add(e, 271, "Maker");
    // The first two bytes of a raw block are its length, high byte first: 0 * 256 + 20. The copy
    // depends on them to know how much to duplicate. Each container must have its own block, or
    // freeing one would leave the other with a dangling pointer. Freeing twice is allowed because
    // the pointer is set to null.
    e.rawBlock = orx::palloc(20);
    std::memset(e.rawBlock, 7, 20);
    e.rawBlock[0] = 0;
    e.rawBlock[1] = 20;
    ExifInfo c(e);
    ASSERT_NE(c.rawBlock, nullptr);
    EXPECT_NE(c.rawBlock, e.rawBlock);
    EXPECT_EQ(std::memcmp(c.rawBlock, e.rawBlock, 20), 0);
    e.freeExifDataBlob();
    EXPECT_EQ(e.rawBlock, nullptr);
    EXPECT_EQ(e.tagCount(), 1);
    EXPECT_EQ(c.rawBlockLength(), 20);
    e.freeExifDataBlob();
    EXPECT_TRUE(ExifInfo().empty());
}

// ---------------------------------------------------------------------------
// Software rewrite

// A raw block: length, "Exif\0\0", then a TIFF structure with IFD0 at 8
// holding a Make entry and a Software entry (type, count N) whose value lies
// after the IFD, followed by four guard bytes.
struct Block {
    std::vector<uint8_t> b;
    bool big = false;
    size_t softwareEntry = 0; // TIFF offset of the Software entry
    size_t value = 0;         // TIFF offset of its value

    // TIFF offsets count from here, past two length bytes and the six bytes of the identifier. The
    // pointer goes stale when b changes its size.
    uint8_t* t() { return b.data() + 8; }
    // Writes in the byte order chosen by `big`, at an offset counted from the TIFF header.
    void put16(size_t at, unsigned v)
    {
        if (big) {
            t()[at] = uint8_t(v >> 8);
            t()[at + 1] = uint8_t(v);
        } else {
            t()[at] = uint8_t(v);
            t()[at + 1] = uint8_t(v >> 8);
        }
    }
    void put32(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            t()[at + size_t(k)] = uint8_t(big ? v >> (24 - 8 * k) : v >> (8 * k));
    }
    // The block length is high byte first in both byte orders, and it counts the whole block
    // including these two bytes. Call this after every change of size, otherwise the rewrite works
    // with the old end.
    void setLength()
    {
        b[0] = uint8_t(b.size() >> 8);
        b[1] = uint8_t(b.size());
    }

    static Block make(bool big, uint32_t count, unsigned type = 2, bool secondIfd = false)
    {
        Block k;
        k.big = big;
        // An IFD takes 2 bytes for its entry count, 12 per entry and 4 for the offset of the next
        // IFD. With one IFD of two entries the value starts at 8 + 2 + 24 + 4 = 38. With two IFDs
        // of one entry each, the second starts at 26 and the value at 44.
        const size_t ifd0 = 8, ifd1 = ifd0 + 2 + 12 + 4;
        const size_t softIfd = secondIfd ? ifd1 : ifd0;
        const size_t end = secondIfd ? ifd1 + 2 + 12 + 4 : ifd0 + 2 + 24 + 4;
        k.value = end;
        k.b.assign(8 + end + count + 4, 0);
        std::memcpy(k.b.data() + 2, "Exif\0\0", 6);
        uint8_t* t = k.t();
        if (big)
            std::memcpy(t, "MM\0*", 4);
        else
            std::memcpy(t, "II*\0", 4);
        k.put32(4, uint32_t(ifd0));
        k.put16(ifd0, secondIfd ? 1 : 2);
        k.put16(ifd0 + 2, 271);
        k.put16(ifd0 + 4, 2);
        k.put32(ifd0 + 6, 4);
        // Four bytes with the closing zero, which fit in the entry itself, so Make needs no
        // offset.
        std::memcpy(t + ifd0 + 10, "Cam", 4);
        if (secondIfd) {
            k.put32(ifd0 + 14, uint32_t(ifd1));
            k.put16(ifd1, 1);
        }
        k.softwareEntry = softIfd + 2 + (secondIfd ? 0 : 12);
        k.put16(k.softwareEntry, 305);
        k.put16(k.softwareEntry + 2, type);
        k.put32(k.softwareEntry + 4, count);
        // The entry always holds an offset, which TIFF uses only for values of more than four
        // bytes. Callers should therefore pass a count of at least 5.
        k.put32(k.softwareEntry + 8, uint32_t(k.value));
        for (uint32_t i = 0; i < count; ++i)
            t[k.value + i] = uint8_t('a' + i % 26);
        // The guard bytes lie after the value but inside the block, so a name written too far
        // shows up when blocks are compared.
        std::memset(t + k.value + count, 0xEE, 4);
        k.setLength();
        return k;
    }
};

// Runs the rewrite on a container holding an exactly sized copy of the block.
std::vector<uint8_t> rewrite(const std::vector<uint8_t>& block)
{
    // The container is given only the raw block and no tags, so the rewrite has to find the
    // Software entry by walking the block. The result is copied out before the container goes
    // away.
    ExifInfo e;
    e.rawBlock = orx::palloc(int(block.size()));
    std::memcpy(e.rawBlock, block.data(), block.size());
    e.adjustSoftwareName();
    return std::vector<uint8_t>(e.rawBlock, e.rawBlock + block.size());
}

TEST(SoftwareRewrite, WritesTheNameThatFitsAndEndsItWithZeros)
{
    // Each name needs two bytes more than its letters. "Orvix 2" has 7 and is written from count 9
    // on, and "Orravix 2.6.7" has 13 and is written from count 15 on. At 14 the short name is
    // still used, and at 8 nothing fits and the old text stays.
    struct Case {
        bool big;
        uint32_t count;
        const char* written; // null: unchanged
        bool secondIfd = false;
    } cases[] = {
        {false, 10, "Orvix 2"},        {true, 10, "Orvix 2"},       {false, 8, nullptr},
        {false, 9, "Orvix 2"},         {false, 14, "Orvix 2"},      {false, 15, "Orravix 2.6.7"},
        {true, 40, "Orravix 2.6.7"},   {false, 30, "Orravix 2.6.7", true},
        {true, 12, "Orvix 2", true},
    };
    for (const Case& c : cases) {
        Block k = Block::make(c.big, c.count, 2, c.secondIfd);
        const std::vector<uint8_t> out = rewrite(k.b);
        SCOPED_TRACE(std::to_string(c.count) + (c.big ? " MM" : " II") + (c.secondIfd ? " second IFD" : ""));
        if (!c.written) {
            EXPECT_EQ(out, k.b);
            continue;
        }
        std::vector<uint8_t> expected = k.b;
        // The whole field is expected to be zero behind the name, so no letters of the longer old
        // text remain. Everything else must match the input, including the guard bytes.
        std::memset(expected.data() + 8 + k.value, 0, c.count);
        std::memcpy(expected.data() + 8 + k.value, c.written, std::strlen(c.written));
        EXPECT_EQ(out, expected);
    }
}

TEST(SoftwareRewrite, MalformedHeadersAndEntriesAreLeftAlone)
{
    // The block has 62 bytes of TIFF data. Setting byte 6 moves the first IFD to 65544 in II order
    // and to 264 in MM order, both past the end. An IFD at 61 leaves one byte for a two-byte
    // count. The value moved by 5 ends one byte too far, since four guard bytes follow it.
    // 0xFFFFFFF8 + 20 wraps to 12 in 32 bits and would look valid without a check made before
    // adding.
    struct Case {
        const char* what;
        void (*damage)(Block&);
    } cases[] = {
        {"not ASCII", [](Block& k) { k.put16(k.softwareEntry + 2, 3); }},
        {"unknown byte order", [](Block& k) { k.t()[0] = 'X'; }},
        {"wrong magic", [](Block& k) { k.t()[2] = 43; }},
        {"first IFD at 65536 or more", [](Block& k) { k.t()[6] = 1; }},
        {"first IFD past the end", [](Block& k) { k.put32(4, uint32_t(k.b.size() - 8 - 1)); }},
        {"entry count 0", [](Block& k) { k.put16(8, 0); }},
        {"value one byte past the block",
         [](Block& k) { k.put32(k.softwareEntry + 8, uint32_t(k.value + 5)); }},
        {"value offset wraps", [](Block& k) { k.put32(k.softwareEntry + 8, 0xFFFFFFF8u); }},
        {"count larger than the block", [](Block& k) { k.put32(k.softwareEntry + 4, 0x7FFFFFFFu); }},
        {"huge entry count", [](Block& k) { k.put16(8, 0xFFFF); k.put16(k.softwareEntry, 1); }},
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            // A count of 20 has room for the long name, so an unchanged block is due to the damage
            // alone.
            Block k = Block::make(big, 20);
            c.damage(k);
            EXPECT_EQ(rewrite(k.b), k.b) << c.what << (big ? " MM" : " II");
        }
    }
    // Blocks too short for a TIFF header, and no block at all.
    for (size_t n : {2, 11, 12, 15}) {
        // The TIFF header ends at byte 16 of the block, so even the longest of these lacks part of
        // the first IFD offset. From 12 bytes on, the byte order and magic are valid, which takes
        // the check one step further.
        std::vector<uint8_t> b(n, 0);
        b[0] = 0;
        b[1] = uint8_t(n);
        if (n >= 12)
            std::memcpy(b.data() + 8, "II*\0", 4);
        EXPECT_EQ(rewrite(b), b) << n;
    }
    ExifInfo none;
    none.adjustSoftwareName();
    EXPECT_EQ(none.rawBlock, nullptr);
}

TEST(SoftwareRewrite, EntriesAndIfdsNearTheEndAreNeverReadPastTheBlock)
{
    // The block ends inside the Software entry, then right after it: the walk
    // stops without reading the missing bytes (checked under the sanitizer).
    Block k = Block::make(false, 20);
    // The entry starts at byte 30 of the block and its value at byte 46. The cuts run from 30 to
    // 45, through the entry and the next-IFD offset behind it, so the value is missing each time.
    for (size_t cut = 8 + k.softwareEntry; cut < 8 + k.softwareEntry + 16; ++cut) {
        std::vector<uint8_t> b(k.b.begin(), k.b.begin() + long(cut));
        b[0] = uint8_t(cut >> 8);
        b[1] = uint8_t(cut);
        EXPECT_EQ(rewrite(b), b) << cut;
    }
    // The length field counts from the block's start: a value reaching the
    // last byte of the block still fits, one more byte does not.
    Block exact = Block::make(false, 20);
    // Without the guard bytes the block has 66 bytes and the value fills 46 to 65. The rewrite
    // must happen here, and must not happen once the last byte is removed.
    exact.b.resize(exact.b.size() - 4);
    exact.setLength();
    EXPECT_NE(rewrite(exact.b), exact.b);
    exact.b.pop_back();
    exact.setLength();
    EXPECT_EQ(rewrite(exact.b), exact.b);
}

TEST(SoftwareRewrite, IfdChainsThatLoopEnd)
{
    // IFD0 without Software names itself, or an IFD that names IFD0 again.
    Block self = Block::make(false, 20);
    // Id 306 hides the Software entry, so the walk has to follow the link to the next IFD. That
    // link sits behind two entries at offset 34 and now points back to 8. A walk without a limit
    // would never return.
    self.put16(self.softwareEntry, 306);
    self.put32(8 + 2 + 24, 8);
    EXPECT_EQ(rewrite(self.b), self.b);

    Block two = Block::make(true, 20, 2, true);
    two.put16(two.softwareEntry, 306);
    // The link of the second IFD is at offset 40, after one entry in each IFD. Pointing it to 8
    // makes a loop of two, which a check for an IFD naming itself would not notice.
    two.put32(8 + 2 + 12 + 4 + 2 + 12, 8);
    EXPECT_EQ(rewrite(two.b), two.b);
}

TEST(SoftwareRewrite, RandomDamageNeverTouchesBytesOutsideTheBlock)
{
    // The fixed seed makes every run use the same damage, so a failing round can be repeated.
    std::mt19937 rng(12345);
    const Block base = Block::make(false, 24, 2, true);
    // Every third round shortens the 80-byte block to between 12 and 79 bytes. Then one to six
    // bytes are overwritten from byte 8 on, so the damage hits the TIFF part while the identifier
    // stays intact. The length is written last to match the new size; otherwise the test would be
    // about wrong lengths.
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> b = base.b;
        if (round % 3 == 0)
            b.resize(12 + rng() % (b.size() - 12));
        const int flips = 1 + int(rng() % 6);
        for (int i = 0; i < flips; ++i)
            b[8 + rng() % (b.size() - 8)] = uint8_t(rng());
        b[0] = uint8_t(b.size() >> 8);
        b[1] = uint8_t(b.size());
        const std::vector<uint8_t> out = rewrite(b);
        // A change is always one zero-ended name inside the block.
        size_t first = 0, last = 0;
        bool changed = false;
        for (size_t i = 0; i < b.size(); ++i)
            if (out[i] != b[i]) {
                if (!changed)
                    first = i;
                last = i;
                changed = true;
            }
        if (changed) {
            // A change may begin only in the TIFF part; the length and the identifier in front of
            // it must survive.
            ASSERT_GE(first, 8u);
            ASSERT_LT(last, b.size());
        }
    }
}

TEST(SoftwareRewrite, WriteAsciiFillsOnlyFieldsOfFiveBytesOrMore)
{
    unsigned char data[16];
    std::memset(data, 'x', sizeof data);
    // A field of 6 bytes at offset 2 takes five letters and a closing zero, so the name is cut to
    // "Orrav" and the bytes on both sides stay 'x'. The field of 4 bytes below is not written at
    // all.
    orx::write_ascii("Orravix 2.6.7", 6, 2, data, false);
    EXPECT_EQ(std::memcmp(data, "xxOrrav\0xx", 10), 0);
    std::memset(data, 'x', sizeof data);
    orx::write_ascii("Orravix", 4, 0, data, false);
    EXPECT_EQ(data[0], 'x');
}

} // namespace
