// The IFD walker: headers, the in-line rule, the type table, the
// next-IFD pseudo-entry, the error codes, the readers, converters and
// typed getters, and the Exif date.
#include "pictest.h"
#include "tiffbuild.h"

#include "pictures/tiff/tiffgeneric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace pictest;
using tiffbuild::Builder;
using tiffbuild::Entry;

namespace {

// One recorded call. In the seen list, bytes is the 8-byte in-line copy, or empty for a value
// stored elsewhere; in the tags list it is the whole value, and inLine and offset are left at
// false and 0.
struct Seen {
    u32 tag, type;
    std::string bytes;
    bool inLine;
    u64 offset;
};

// Records every entry as it arrives.
class Recorder : public cTiffGeneric {
public:
    // Filled before the base class acts on the entry, so an entry whose value is never fetched
    // shows up here but not in tags.
    std::vector<Seen> seen;
    std::vector<Seen> tags; // what reached OnTag
    u32 refuseTag = 0xFFFFFFFF;

    bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset) override
    {
        // Eight bytes are copied whatever size says, which lets a test check the zeros behind a
        // 4-byte classic field. The explicit length keeps embedded zeros.
        seen.push_back(
            {tag, type, inlineData ? std::string((const char*)inlineData, 8) : "", inlineData != 0, valueOffset});
        (void)size;
        return cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset);
    }
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override
    {
        // The bytes are copied because the reader uses one buffer for successive values. Recording
        // comes before the refusal, so a refused tag is still in the list.
        tags.push_back({tag, type, std::string((const char*)data, (size_t)size), false, 0});
        if (tag == refuseTag)
            return RefuseTag("tag refused by the test");
        return true;
    }
    i64 BufferBytes() const { return valueBuffer.count; }
    // Finds the first match, or gives 0. The pointer leads into tags and is good only until that
    // vector changes.
    const Seen* Tag(u32 tag) const
    {
        for (auto& s : tags)
            if (s.tag == tag)
                return &s;
        return 0;
    }
};

// A stream of a given size of zero bytes but for a prefix; reading past
// the prefix is counted.
class SparseTarget : public BytesTarget {
public:
    SparseTarget(std::string prefix, i64 size) : BytesTarget(std::move(prefix)), total(size) {}
    i64 GetSize() override { return total; }
    u32 Read(void* buffer, u32 length) override
    {
        if ((i64)pos >= total)
            return 0;
        // Near the end the read is shortened to what is left: with total 100 and pos 90, a request
        // for 64 yields 10.
        u32 n = (u32)std::min<i64>(length, total - (i64)pos);
        // Zeros go in first and the prefix is laid over them, so a read that straddles the
        // prefix's end gets both parts right.
        memset(buffer, 0, n);
        if (pos < data.size())
            memcpy(buffer, data.data() + pos, std::min<u64>(n, data.size() - pos));
        pos += n;
        // Counts the bytes delivered, from the prefix as well as from the zeros behind it; the
        // huge-value test uses the sum to show that a value was not fetched.
        bytesRead += n;
        return n;
    }
    // A position equal to total is accepted; the next Read there returns 0.
    bool Seek(i64 position) override
    {
        pos = (u64)position;
        return position >= 0 && position <= total;
    }
    i64 total;
};

// Broken headers and IFD starts, with the error code expected for each. The strings are built with
// explicit lengths because a plain literal would end at its first zero byte.
TEST(TiffHeader, ErrorCodes)
{
    struct Case {
        const char* name;
        std::string bytes;
        u32 code;
    };
    // A bare 16-byte header with no IFD behind it, its first-IFD offset patched to 1000.
    Builder bigBe(true, true);
    bigBe.Put64At(8, 1000);
    // Offset 4 lies inside the 8-byte header itself. The 16 bytes that follow make the stream long
    // enough that its length cannot be the reason for the refusal.
    std::string cases4 = std::string("II\x2a\0\x04\0\0\0", 8) + std::string(16, '\0');
    // The code depends on the layout as well as on the damage: a classic first IFD at 256 in a
    // 16-byte stream is kTiffErrShort, while the BigTIFF one at 1000 is kTiffErrRead. In the last
    // case the IFD starts at 16 and the stream ends at 18, two bytes into the 8-byte entry count.
    const Case cases[] = {
        {"seven bytes", std::string("II\x2a\0\x08\0\0", 7), kTiffErrShort},
        {"first IFD at 4", cases4, kTiffErrHeader},
        {"first IFD at 7", std::string("MM\0\x2a\0\0\0\x07", 8) + std::string(16, '\0'), kTiffErrHeader},
        {"no mark", std::string("IM\x2a\0\x08\0\0\0", 8) + std::string(16, '\0'), kTiffErrHeader},
        {"version 44", std::string("II\x2c\0\x08\0\0\0", 8) + std::string(16, '\0'), kTiffErrHeader},
        {"BigTIFF first IFD beyond", bigBe.bytes, kTiffErrRead},
        {"BigTIFF header cut", std::string("II\x2b\0\x08\0\0\0\x10\0", 10), kTiffErrRead},
        {"classic first IFD beyond", std::string("II\x2a\0\x00\x01\0\0", 8) + std::string(8, '\0'), kTiffErrShort},
        {"IFD leaves one byte", std::string("II\x2a\0\x08\0\0\0\0", 9), kTiffErrShort},
        {"entry count cut", std::string("II\x2b\0\x08\0\0\0\x10\0\0\0\0\0\0\0\x01\0", 18), kTiffErrRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BytesTarget s(c.bytes);
        Recorder r;
        EXPECT_FALSE(r.ParseHeader(&s, ~(u64)0));
        EXPECT_EQ(r.GetErrorCode(), c.code);
        // The refusal must carry the same number as the error code, and a text with it.
        EXPECT_EQ(r.GetRefusal().code, (i32)c.code);
        EXPECT_STRNE(r.GetRefusal().Text(), "");
        // The failure has to come before the first entry reaches the handler.
        EXPECT_TRUE(r.seen.empty());
    }
    Recorder r;
    EXPECT_FALSE(r.ParseHeader(0, ~(u64)0));
    EXPECT_EQ(r.GetErrorCode(), kTiffErrNoStream);
}

// The same entries in both byte orders and layouts reach the handler with
// the same values.
TEST(TiffIfd, InLineRuleInEveryLayout)
{
    for (bool be : {false, true})
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(be ? "MM" : "II") + (big ? " BigTIFF" : " classic"));
            Builder b(be, big);
            // Raw sets count to the number of bytes, here 8. The next line makes it 1, since a
            // LONG8 is 8 bytes wide and a count of 8 would declare 64 bytes.
            Entry long8 = b.Raw(270, 16, b.U64({0x0102030405060708ull}));
            long8.count = 1;
            // The checks below go by position in this list. Tag 305 stands before 300, so the walk
            // also has to take entries in file order rather than tag order.
            b.AddIfd({b.Short(256, {7, 9}), b.Short(257, {1, 2, 3}), b.Short(258, {1, 2, 3, 4}), long8,
                      b.Rational(282, {{3, 4}}), b.Ascii(305, "abc"), b.Long(300, {})});
            BytesTarget s(b.bytes);
            Recorder r;
            ASSERT_TRUE(r.ParseHeader(&s, ~(u64)0));
            ASSERT_EQ(r.seen.size(), 7u);
            const u32 field = big ? 8 : 4;
            // SHORT x2 (4 bytes) in line in both; SHORT x3 (6 bytes) in line
            // only in BigTIFF; SHORT x4 and one LONG8 (8 bytes) likewise.
            EXPECT_TRUE(r.seen[0].inLine);
            EXPECT_EQ(r.seen[1].inLine, big);
            EXPECT_EQ(r.seen[2].inLine, big);
            EXPECT_EQ(r.seen[3].inLine, big);
            EXPECT_EQ(r.seen[4].inLine, big);
            EXPECT_TRUE(r.seen[5].inLine);
            EXPECT_TRUE(r.seen[6].inLine);
            // The in-line copy is 8 bytes: the field, then zeros.
            EXPECT_EQ(r.seen[5].bytes, std::string("abc\0\0\0\0\0", 8));
            if (!big) {
                EXPECT_EQ(r.seen[0].bytes.substr(field), std::string(4, '\0'));
            }

            // The recorded bytes are still in file byte order, and size is in bytes, not values.
            // The getters decode them with the order the reader took from the header, so one
            // expected number serves all four layouts.
            sTiffTagValue v = {256, 3, (const u8*)r.tags[0].bytes.data(), (i32)r.tags[0].bytes.size()};
            _typebuf<u16> shorts;
            ASSERT_TRUE(r.GetShortArray(v, &shorts));
            ASSERT_EQ(shorts.count, 2);
            EXPECT_EQ(shorts.data[0], 7);
            EXPECT_EQ(shorts.data[1], 9);
            v = {257, 3, (const u8*)r.tags[1].bytes.data(), (i32)r.tags[1].bytes.size()};
            ASSERT_TRUE(r.GetShortArray(v, &shorts));
            ASSERT_EQ(shorts.count, 3);
            EXPECT_EQ(shorts.data[2], 3);
            v = {270, 16, (const u8*)r.tags[3].bytes.data(), 8};
            _typebuf<u32> longs;
            ASSERT_TRUE(r.GetLongArray(v, &longs));
            ASSERT_EQ(longs.count, 1);
            // The low half of 0x0102030405060708; the high 32 bits are dropped.
            EXPECT_EQ(longs.data[0], 0x05060708u);
            v = {282, 5, (const u8*)r.tags[4].bytes.data(), 8};
            double d = 0;
            ASSERT_TRUE(r.GetDouble(v, &d));
            EXPECT_EQ(d, 0.75);
            // A count of 0 arrives in line with size 0, and GetLong refuses it.
            EXPECT_EQ(r.tags[6].bytes.size(), 0u);
            // The pointer leads to eight real bytes, so the refusal must come from the size of 0.
            // The 99 shows that a refusal leaves the output alone.
            v = {300, 4, (const u8*)r.seen[6].bytes.data(), 0};
            u32 l = 99;
            EXPECT_FALSE(r.GetLong(v, &l));
            EXPECT_EQ(l, 99u);
        }
}

TEST(TiffIfd, FieldTypes)
{
    struct Case {
        u32 tag, type;
        bool ok;
    };
    // Type 0 passes for tags 0 and 1 but not for 5 or 256; the other rows try tag 256 with types
    // that are known and types that are not.
    const Case cases[] = {
        {0, 0, true},     {1, 0, true},     {5, 0, false},   {256, 0, false}, {256, 14, false}, {256, 15, false},
        {256, 18, false}, {256, 99, false}, {256, 13, true}, {256, 17, true}, {256, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << " type " << c.type);
        Builder b(false, false);
        // No value bytes are given, so the value field is all zeros. For the 8-byte types 12 and
        // 17, too wide for the classic field, those zeros are an offset, and the value is fetched
        // from the first 8 bytes of the file.
        Entry e = b.Raw(c.tag, c.type, "");
        e.count = 1;
        // The second entry shows that the walk goes on after an accepted type.
        b.AddIfd({e, b.Short(999, {1})});
        BytesTarget s(b.bytes);
        Recorder r;
        EXPECT_EQ(r.ParseHeader(&s, ~(u64)0), c.ok);
        if (c.ok) {
            ASSERT_EQ(r.tags.size(), 2u);
            // Type 0 has no unit size, so its value arrives empty despite the count of 1.
            EXPECT_EQ(r.tags[0].bytes.size(), c.type == 0 ? 0u : (size_t)TiffTypeBytes(c.type));
        } else {
            EXPECT_EQ(r.GetErrorCode(), kTiffErrType);
            // An unknown type is refused before OnEntry is called.
            EXPECT_TRUE(r.seen.empty());
        }
    }
}

// Counts and offsets that point outside the stream end the walk before
// anything is allocated for them; earlier entries stay handled.
TEST(TiffIfd, CountsAndOffsetsOutsideTheStream)
{
    struct Case {
        const char* name;
        bool big;
        Entry bad;
        u32 code;
    };
    // These two builders only make the entries; the file under test comes from b in the loop.
    Builder c(false, false), g(false, true);
    // Classic files here are 50 + 16 = 66 bytes long. A value larger than the whole stream gives
    // kTiffErrShort. One that would fit but lies wrongly gives kTiffErrValue: 60 bytes at offset
    // 30 would end at 90. In the last case the low 32 bits of the offset are 16, which is inside
    // the stream, so an offset cut to 32 bits would pass unnoticed.
    const Case cases[] = {
        {"count past the stream", false, c.AtOffset(270, 1, 1000000, 8), kTiffErrShort},
        {"LONG8 count past the stream", true, g.AtOffset(270, 16, 1000000, 8), kTiffErrShort},
        {"offset at the end", false, c.AtOffset(270, 1, 20, 0), kTiffErrValue},
        {"value runs past the end", false, c.AtOffset(270, 1, 60, 30), kTiffErrValue},
        {"offset beyond 4 GiB", true, g.AtOffset(270, 1, 20, ((u64)1 << 32) + 16), kTiffErrValue},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Builder b(false, k.big);
        Entry bad = k.bad;
        if (std::string(k.name) == "offset at the end")
            bad.offset = 0; // patched below to the stream size
        u64 ifd = b.AddIfd({b.Short(256, {1}), bad, b.Short(257, {2})});
        // The padding must come before the patch below, because that patch takes the final stream
        // size as the offset.
        b.bytes += std::string(16, 'x');
        if (std::string(k.name) == "offset at the end")
            b.SetField(ifd, 1, b.bytes.size());
        BytesTarget s(b.bytes);
        Recorder r;
        EXPECT_FALSE(r.ParseHeader(&s, ~(u64)0));
        EXPECT_EQ(r.GetErrorCode(), k.code);
        // Tag 256 was handled before the bad entry and 257 after it was not reached.
        ASSERT_EQ(r.tags.size(), 1u);
        EXPECT_EQ(r.tags[0].tag, 256u);
        // Tag 256 is stored in line and needs no buffer, so 0 means nothing was allocated for the
        // bad value.
        EXPECT_EQ(r.BufferBytes(), 0);
    }
}

TEST(TiffIfd, NextIfdPseudoEntry)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "BigTIFF" : "classic");
        Builder b(true, big);
        // AddIfd leaves the next-IFD field at 0; the two IFDs are linked only by SetNext below. In
        // classic they lie at 8 and 26, in BigTIFF at 16 and 52.
        u64 first = b.AddIfd({b.Short(256, {1})});
        u64 second = b.AddIfd({b.Short(256, {2})});
        b.SetNext(first, second);
        b.bytes += "pad";
        BytesTarget s(b.bytes);
        Recorder r;
        ASSERT_TRUE(r.ParseHeader(&s, ~(u64)0));
        ASSERT_EQ(r.seen.size(), 2u);
        EXPECT_EQ(r.seen[1].tag, kTiffNextIfdTag);
        // The pseudo-entry is a 4-byte LONG in BigTIFF too, although the field in the file has 8
        // bytes there.
        EXPECT_EQ(r.seen[1].type, (u32)kTiffLong);
        EXPECT_EQ(r.tags[1].bytes.size(), 4u);
        // The pseudo-entry's bytes are in file byte order like a real value, so the ordinary
        // reader decodes them.
        EXPECT_EQ(r.ReadLong((const u8*)r.tags[1].bytes.data()), second);
        EXPECT_EQ(r.NextIFDOffset(), second);
        // The walk ends just behind the next-IFD field: 22 + 4 = 26 in classic, 44 + 8 = 52 in
        // BigTIFF.
        EXPECT_EQ(r.GetPosition(), b.NextPos(first) + (big ? 8 : 4));

        // The second IFD has next 0: no pseudo-entry.
        Recorder r2;
        // ParseIFD reads no header, so byte order and layout have to be passed in.
        ASSERT_TRUE(r2.ParseIFD(&s, true, big, second, ~(u64)0));
        EXPECT_EQ(r2.seen.size(), 1u);
        EXPECT_EQ(r2.NextIFDOffset(), 0u);

        // An IFD that ends exactly at the end of the stream is complete
        // without its next-IFD field.
        std::string cut = b.bytes.substr(0, b.NextPos(first));
        BytesTarget s3(cut);
        Recorder r3;
        EXPECT_TRUE(r3.ParseHeader(&s3, ~(u64)0));
        EXPECT_EQ(r3.seen.size(), 1u);
        // Two bytes short of it, the next-IFD field cannot be read.
        BytesTarget s4(b.bytes.substr(0, b.NextPos(first) + 2));
        // The stream now holds the first two bytes of the next-IFD field, 24 bytes in classic.
        // Unlike a field that is absent altogether, a partial one is an error.
        Recorder r4;
        EXPECT_FALSE(r4.ParseHeader(&s4, ~(u64)0));
        EXPECT_EQ(r4.GetErrorCode(), kTiffErrRead);

        // A refused pseudo-entry ends the walk with false and error 7.
        Recorder r5;
        // The pseudo-entry goes through OnTag, so a handler can refuse it as it would a real tag.
        r5.refuseTag = kTiffNextIfdTag;
        EXPECT_FALSE(r5.ParseHeader(&s, ~(u64)0));
        EXPECT_EQ(r5.GetErrorCode(), kTiffErrHandler);
        EXPECT_STREQ(r5.GetRefusal().Text(), "tag refused by the test");
    }
}

// A BigTIFF next offset the 4-byte pseudo-entry cannot carry ends the
// chain with a reason rather than pointing at its low 32 bits.
TEST(TiffIfd, BigTiffNextOffsetBeyond4GiB)
{
    Builder b(false, true);
    u64 first = b.AddIfd({b.Short(256, {1})});
    b.AddIfd({b.Short(256, {2})});
    // The low 32 bits are 8, so a cut offset would look like a plausible place near the start of
    // the file.
    b.SetNext(first, ((u64)1 << 32) + 8);
    BytesTarget s(b.bytes);
    Recorder r;
    // The walk itself succeeds and the error code stays 0; only the refusal tells why the chain
    // stops. NextIFDOffset64 still gives the full offset.
    EXPECT_TRUE(r.ParseHeader(&s, ~(u64)0));
    EXPECT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.GetErrorCode(), 0u);
    EXPECT_EQ(r.GetRefusal().code, (i32)kTiffNextIfdTooFar);
    EXPECT_EQ(r.NextIFDOffset64(), ((u64)1 << 32) + 8);
}

TEST(TiffIfd, HandlerRefusalIsError7WithItsReason)
{
    Builder b(false, false);
    b.AddIfd({b.Short(256, {1}), b.Short(257, {2}), b.Short(258, {3})});
    BytesTarget s(b.bytes);
    Recorder r;
    // The middle of three tags is refused, so the test can tell entries handled before the refusal
    // from those after it.
    r.refuseTag = 257;
    EXPECT_FALSE(r.ParseHeader(&s, ~(u64)0));
    EXPECT_EQ(r.GetErrorCode(), kTiffErrHandler);
    EXPECT_STREQ(r.GetRefusal().Text(), "tag refused by the test");
    // Tag 256 and the refused 257 itself, which is recorded before it is turned down; 258 is not
    // reached.
    EXPECT_EQ(r.tags.size(), 2u);
    // An error code already set stays: ParseIFD keeps it.
    r.SetErrorCode(kTiffErrThumbnail);
    r.tags.clear();
    // Offset 8 is the IFD right behind the classic header. Tag 257 is refused again, but
    // kTiffErrHandler must not replace the code set above.
    EXPECT_FALSE(r.ParseIFD(&s, false, false, 8, ~(u64)0));
    EXPECT_EQ(r.GetErrorCode(), kTiffErrThumbnail);
}

// A handler that walks another IFD with the same object: the outer walk
// goes on where it was, in its own byte order.
class NestedWalker : public Recorder {
public:
    // Borrowed, so the target must outlive the walk. While it is 0, tag 300 is handled like the
    // rest.
    cFileIOTarget* other = 0;
    u64 otherOffset = 0;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override
    {
        // The result is dropped, so refuseTag has no effect in this class; the call is there for
        // the recording.
        Recorder::OnTag(tag, type, data, size);
        // The inner IFD must not contain tag 300 itself, or the walk would start it again from
        // within. If the inner walk fails, its false is returned as the outer handler's answer.
        if (tag == 300 && other)
            return ParseIFD(other, true, true, otherOffset, ~(u64)0);
        return true;
    }
};

TEST(TiffIfd, HandlerWalksAnotherIfdWithTheSameObject)
{
    // Outer and inner differ in both byte order and layout, so state left over from the inner walk
    // would show. Tag 302 comes after the nested call and holds 16 bytes out of line, so the outer
    // stream must still be usable then.
    Builder outer(false, false);
    outer.AddIfd({outer.Short(256, {1}), outer.Long(300, {5}), outer.Short(301, {0x1234}),
                  outer.Rational(302, {{1, 2}, {3, 4}})});
    Builder inner(true, true);
    u64 innerIfd = inner.AddIfd({inner.Short(400, {1, 2, 3}), inner.Short(401, {4}), inner.Short(402, {5})});
    BytesTarget so(outer.bytes), si(inner.bytes);
    NestedWalker w;
    w.other = &si;
    w.otherOffset = innerIfd;
    ASSERT_TRUE(w.ParseHeader(&so, ~(u64)0));
    std::vector<u32> order;
    for (auto& t : w.tags)
        order.push_back(t.tag);
    // The inner tags stand between 300 and 301, as the inner walk runs to its end inside the
    // handler call for 300.
    EXPECT_EQ(order, (std::vector<u32>{256, 300, 400, 401, 402, 301, 302}));
    EXPECT_FALSE(w.IsBigEndian());
    EXPECT_FALSE(w.IsBigTiff());
    EXPECT_EQ(w.GetStream(), &so);
    const Seen* t = w.Tag(301);
    ASSERT_TRUE(t);
    // With the inner byte order still in force this would read 0x3412.
    EXPECT_EQ(w.ReadShort((const u8*)t->bytes.data()), 0x1234);
}

// A value above 64 MiB is passed over unfetched; the walk goes on.
TEST(TiffIfd, HugeValueIsPassedOver)
{
    Builder b(false, false);
    // Type 7 has one byte per value, so the count is also the size: 65 MiB, just above the limit.
    const u64 huge = (u64)65 << 20;
    b.AddIfd({b.Short(256, {1}), b.AtOffset(37724, 7, huge, 64), b.Short(257, {2})});
    // The stream is long enough for the value at offset 64, so it is passed over for its size and
    // not for lying outside. The target makes up the zeros, so the test needs no 65 MiB of memory.
    SparseTarget s(b.bytes, (i64)huge + 1024);
    Recorder r;
    ASSERT_TRUE(r.ParseHeader(&s, ~(u64)0));
    EXPECT_EQ(r.seen.size(), 3u);
    EXPECT_EQ(r.seen[1].offset, 64u);
    // All three entries reach OnEntry, but only 256 and 257 get as far as OnTag.
    EXPECT_EQ(r.tags.size(), 2u);
    EXPECT_EQ(r.BufferBytes(), 0);
    EXPECT_LT(s.bytesRead, 4096u);
}

TEST(TiffIfd, ValueBufferGrowsToTheLargestValue)
{
    Builder b(false, false);
    // The sizes go up and down on purpose: 100, 40, 300, 10. The buffer must grow for the third
    // value and keep its 300 bytes for the fourth.
    b.AddIfd({b.Raw(270, 7, std::string(100, 'a')), b.Raw(271, 7, std::string(40, 'b')),
              b.Raw(272, 7, std::string(300, 'c')), b.Raw(273, 7, std::string(10, 'd'))});
    BytesTarget s(b.bytes);
    Recorder r;
    ASSERT_TRUE(r.ParseHeader(&s, ~(u64)0));
    EXPECT_EQ(r.BufferBytes(), 300);
    // A short value after a long one arrives with its own size, not with the old bytes of the
    // larger buffer.
    EXPECT_EQ(r.tags[3].bytes, std::string(10, 'd'));
    EXPECT_EQ(r.tags[1].bytes, std::string(40, 'b'));
}

TEST(TiffReaders, ByteOrderAndRationals)
{
    const u8 le[8] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}; // -1 / 2
    const u8 zero[8] = {1, 0, 0, 0, 0, 0, 0, 0};           // 1 / 0
    const u8 be[4] = {0x12, 0x34, 0x56, 0x78};
    Builder little(false, false), big(true, false);
    // The builders added no IFD, so the results of ParseHeader are not looked at. Only the byte
    // order is needed from it, and the assertions below check that it was taken.
    BytesTarget sl(little.bytes + std::string(8, '\0')), sb(big.bytes + std::string(8, '\0'));
    cTiffGeneric l, b;
    l.ParseHeader(&sl, ~(u64)0);
    b.ParseHeader(&sb, ~(u64)0);
    ASSERT_FALSE(l.IsBigEndian());
    ASSERT_TRUE(b.IsBigEndian());
    // The same eight bytes read both ways: the numerator 0xFFFFFFFF is -1 when signed, giving
    // -0.5, and 4294967295 when unsigned, giving 2147483647.5.
    EXPECT_EQ(l.ReadSRational(le), -0.5);
    EXPECT_EQ(l.ReadRational(le), 2147483647.5);
    // A denominator of 0 gives 0 instead of infinity.
    EXPECT_EQ(l.ReadRational(zero), 0.0);
    EXPECT_EQ(l.ReadSRational(zero), 0.0);
    EXPECT_EQ(b.ReadLong(be), 0x12345678u);
    EXPECT_EQ(l.ReadLong(be), 0x78563412u);
    EXPECT_EQ(b.ReadShort(be), 0x1234);
    EXPECT_EQ(b.ReadSShort(le), -1);
    // A null pointer reads as 0.
    EXPECT_EQ(l.ReadLong(0), 0u);
    EXPECT_EQ(l.ReadRational(0), 0.0);
    EXPECT_EQ(l.ReadByte(0), 0);

    _typebuf<u16> s16;
    l.ToShortArray(be, 3, &s16); // a remainder is dropped
    ASSERT_EQ(s16.count, 1);
    EXPECT_EQ(s16.data[0], 0x3412);
    _typebuf<double> d;
    l.ToSRationalArray(le, 8, &d);
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(d.data[0], -0.5);
    // Seven bytes do not make one rational. The count falls from 1 to 0, so the converter replaces
    // the old contents even when there is nothing to convert.
    l.ToRationalArray(le, 7, &d);
    EXPECT_EQ(d.count, 0);
    _typebuf<sTiffSRational> pairs;
    l.ToSRationalPairs(le, 8, &pairs);
    ASSERT_EQ(pairs.count, 1);
    EXPECT_EQ(pairs.data[0].numerator, -1);
    EXPECT_EQ(pairs.data[0].denominator, 2);
    _typebuf<i64> s64;
    l.ToSLong8Array(le, 8, &s64);
    ASSERT_EQ(s64.count, 1);
    // As one little-endian 64-bit number, the 2 becomes the high half above 0xFFFFFFFF.
    EXPECT_EQ(s64.data[0], (i64)0x2FFFFFFFFll);
}

// Each getter against the types and sizes it accepts.
TEST(TiffGetters, AcceptedTypesAndSizes)
{
    Builder lb(false, false);
    BytesTarget s(lb.bytes + std::string(8, '\0'));
    cTiffGeneric t;
    t.ParseHeader(&s, ~(u64)0);
    // Picked so that signedness and width show: the first four bytes are 4294967294 or -2, the
    // first two 0xFFFE or -2. As rationals the array holds 0xFFFFFFFE / 3 and 9 / 4.
    const u8 bytes[16] = {0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0};

    struct Case {
        const char* getter;
        u32 type;
        i32 size;
        bool ok;
        double value; // the first value as a number
    };
    // Every row uses the same bytes; only type and size change. GetLong takes SHORT, LONG, SLONG
    // and type 13 but refuses LONG8, which GetLongArray below accepts.
    const Case cases[] = {
        {"Byte", 1, 1, true, 0xFE},
        {"Byte", 7, 1, true, 0xFE},
        {"Byte", 6, 1, false, 0},
        {"Short", 3, 2, true, 0xFFFE},
        {"Short", 3, 1, false, 0},
        {"Short", 8, 2, false, 0},
        {"Long", 3, 2, true, 0xFFFE},
        {"Long", 3, 1, false, 0},
        {"Long", 4, 4, true, 0xFFFFFFFE},
        {"Long", 9, 4, true, 0xFFFFFFFE},
        {"Long", 13, 4, true, 0xFFFFFFFE},
        {"Long", 4, 3, false, 0},
        {"Long", 16, 8, false, 0},
        {"Long", 1, 4, false, 0},
        {"SShort", 8, 2, true, -2},
        {"SShort", 3, 2, false, 0},
        {"SLong", 8, 2, true, -2},
        {"SLong", 9, 4, true, -2},
        {"SLong", 9, 3, false, 0},
        {"SLong", 4, 4, false, 0},
        {"Double", 5, 8, true, 4294967294.0 / 3},
        {"Double", 10, 8, true, -2.0 / 3},
        {"Double", 5, 7, false, 0},
        {"Double", 11, 8, false, 0},
        {"Rational", 5, 8, true, 4294967294.0},
        {"Rational", 10, 8, false, 0},
        {"SRational", 10, 8, true, -2},
        {"SRational", 10, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.getter << " type " << c.type << " size " << c.size);
        sTiffTagValue v = {1, c.type, bytes, c.size};
        std::string g = c.getter;
        bool ok = false;
        // 12345 stands for a refusal that left the output alone. The outputs start at 7; if a
        // refused call changed one, got becomes -1 and the last check fails.
        double got = 12345;
        if (g == "Byte") {
            u8 o = 7;
            ok = t.GetByte(v, &o);
            got = ok ? o : (o == 7 ? 12345 : -1);
        } else if (g == "Short") {
            u16 o = 7;
            ok = t.GetShort(v, &o);
            got = ok ? o : (o == 7 ? 12345 : -1);
        } else if (g == "Long") {
            u32 o = 7;
            ok = t.GetLong(v, &o);
            got = ok ? o : (o == 7 ? 12345 : -1);
        } else if (g == "SShort") {
            i16 o = 7;
            ok = t.GetSShort(v, &o);
            got = ok ? o : (o == 7 ? 12345 : -1);
        } else if (g == "SLong") {
            i32 o = 7;
            ok = t.GetSLong(v, &o);
            got = ok ? o : (o == 7 ? 12345 : -1);
        } else if (g == "Double") {
            double o = 7;
            ok = t.GetDouble(v, &o);
            got = ok ? o : (o == 7 ? 12345 : -1);
        } else if (g == "Rational") {
            sTiffRational o = {7, 7};
            ok = t.GetRational(v, &o);
            // Folds both parts into one number: a denominator other than 3 flips the sign, so the
            // comparison fails even when the numerator is right.
            got = ok ? (double)o.numerator * (o.denominator == 3 ? 1 : -1) : (o.numerator == 7 ? 12345 : -1);
        } else if (g == "SRational") {
            sTiffSRational o = {7, 7};
            ok = t.GetSRational(v, &o);
            got = ok ? (double)o.numerator * (o.denominator == 3 ? 1 : -1) : (o.numerator == 7 ? 12345 : -1);
        }
        EXPECT_EQ(ok, c.ok);
        if (c.ok)
            EXPECT_DOUBLE_EQ(got, c.value);
        else
            EXPECT_EQ(got, 12345) << "the output was touched";
    }

    // Arrays: SHORT widened to LONG, SSHORT sign-extended, LONG8 cut to
    // its low 32 bits; the wrong type leaves the output as it was.
    _typebuf<u32> longs;
    ASSERT_TRUE(t.GetLongArray({1, 3, bytes, 4}, &longs));
    ASSERT_EQ(longs.count, 2);
    EXPECT_EQ(longs.data[0], 0xFFFEu);
    // Two LONG8 values whose high halves are 3 and 4; only the low halves 0xFFFFFFFE and 9 remain.
    ASSERT_TRUE(t.GetLongArray({1, 16, bytes, 16}, &longs));
    ASSERT_EQ(longs.count, 2);
    EXPECT_EQ(longs.data[0], 0xFFFFFFFEu);
    EXPECT_EQ(longs.data[1], 9u);
    // GetLong accepts type 9 but the array form does not. The count of 2 is left from the call
    // before.
    EXPECT_FALSE(t.GetLongArray({1, 9, bytes, 16}, &longs));
    EXPECT_EQ(longs.count, 2);
    _typebuf<i32> slongs;
    ASSERT_TRUE(t.GetSLongArray({1, 8, bytes, 4}, &slongs));
    ASSERT_EQ(slongs.count, 2);
    EXPECT_EQ(slongs.data[0], -2);
    EXPECT_EQ(slongs.data[1], -1);
    _typebuf<double> doubles;
    ASSERT_TRUE(t.GetDoubleArray({1, 10, bytes, 16}, &doubles));
    ASSERT_EQ(doubles.count, 2);
    EXPECT_DOUBLE_EQ(doubles.data[1], 9.0 / 4);
    _typebuf<sTiffRational> rats;
    // Signed rationals are refused here, though GetDoubleArray takes them.
    EXPECT_FALSE(t.GetRationalArray({1, 10, bytes, 16}, &rats));
    ASSERT_TRUE(t.GetRationalArray({1, 5, bytes, 16}, &rats));
    EXPECT_EQ(rats.count, 2);

    // The zero in the middle shows that GetAscii does not stop at a terminator: all four bytes
    // come through, with the 'c' behind it.
    const u8 text[4] = {'a', 'b', 0, 'c'};
    _typebuf<u8> raw;
    EXPECT_FALSE(t.GetAscii({1, 7, text, 4}, &raw));
    ASSERT_TRUE(t.GetAscii({1, 2, text, 4}, &raw));
    ASSERT_EQ(raw.count, 4);
    EXPECT_EQ(raw.data[3], 'c');
    // GetBytes takes type 11 with 3 bytes, fewer than one value of that type.
    ASSERT_TRUE(t.GetBytes({1, 11, text, 3}, &raw));
    EXPECT_EQ(raw.count, 3);
    _typebuf<char> str;
    ASSERT_TRUE(t.GetString({1, 2, text, 2}, &str));
    // No terminator is added for text that lacks one, so the string below is built with an
    // explicit length.
    ASSERT_EQ(str.count, 2);
    EXPECT_EQ(std::string(str.data, 2), "ab");
}

TEST(TiffExifDate, Forms)
{
    struct Case {
        const char* text;
        bool ok;
        sDateTime want;
    };
    // The day is checked against 1 to 31 without regard to the month, so 30 February passes.
    // Separators may be other characters, and a date of 10 characters alone gets the time 0:00:00.
    // Lengths between that and the full 19 are refused, as are years outside 1900 to 2100.
    const Case cases[] = {
        {"2024:02:29 23:59:58", true, {2024, 2, 29, 23, 59, 58}},
        {"2023:02:30 00:00:00", true, {2023, 2, 30, 0, 0, 0}},
        {"2023-07-14T09.08.07", true, {2023, 7, 14, 9, 8, 7}},
        {"2023:07:14", true, {2023, 7, 14, 0, 0, 0}},
        {"1900:01:01 00:00:00", true, {1900, 1, 1, 0, 0, 0}},
        {"2100:12:31 23:59:59", true, {2100, 12, 31, 23, 59, 59}},
        {"1899:12:31 23:59:59", false, {}},
        {"2101:01:01 00:00:00", false, {}},
        {"2023:13:01 00:00:00", false, {}},
        {"2023:00:01 00:00:00", false, {}},
        {"2023:01:32 00:00:00", false, {}},
        {"2023:01:01 24:00:00", false, {}},
        {"2023:01:01 23:60:00", false, {}},
        {"2023:01:01 23:00:60", false, {}},
        {"2023:01:01 23:00:0", false, {}},
        {"2023:01:0", false, {}},
        {"2023:01:01 ", false, {}},
        {"    :  :     :  :  ", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The sevens show whether a refused text leaves the output untouched; for those rows the
        // want field is not used.
        sDateTime t = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(cTiffGeneric::ParseExifDate(c.text, (i64)strlen(c.text), &t), c.ok);
        const sDateTime& w = c.ok ? c.want : sDateTime{7, 7, 7, 7, 7, 7};
        EXPECT_EQ(t.year, w.year);
        EXPECT_EQ(t.month, w.month);
        EXPECT_EQ(t.day, w.day);
        EXPECT_EQ(t.hour, w.hour);
        EXPECT_EQ(t.minute, w.minute);
        EXPECT_EQ(t.second, w.second);
    }
}

} // namespace
