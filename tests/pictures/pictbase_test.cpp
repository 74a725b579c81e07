// The picture object: buffers, conversions, rotation, the stretching copy,
// properties and the host request hook.
#include "pictest.h"

#include "pictures/pictbase.h"

#include <gtest/gtest.h>

using namespace pictest;

namespace {

// A picture whose pixels a test sets directly.
struct TestPict : cPictDummy {
    using cPictBase::SetIs16;
    using cPictBase::SetSize;
};

// Counts destructions, to see who deletes a picture.
struct CountedPict : cPictDummy {
    // Shared by all instances, so a test has to set it back to zero before it compares exact
    // counts.
    static int destroyed;
    ~CountedPict() override { ++destroyed; }
};
int CountedPict::destroyed = 0;

// Gives pixel i the value i under an opaque alpha, so after a move or a turn the low bits of a
// pixel tell where it came from. In a 3 x 2 picture the first buffer row holds 0, 1, 2 and the
// second 3, 4, 5. A failed ASSERT here leaves only this helper; the calling test goes on.
void Fill32(cPictBase& p, i32 w, i32 h)
{
    ASSERT_TRUE(p.Alloc32(w, h));
    for (i64 i = 0; i < (i64)w * h; ++i)
        p.GetPixels32Ptr()[i] = 0xFF000000u | (u32)i;
}

} // namespace

TEST(PictBase, NewPicture)
{
    cPictDummy p;
    EXPECT_EQ(p.GetWidth(), 0);
    EXPECT_EQ(p.GetHeight(), 0);
    EXPECT_FALSE(p.Is16Bit());
    EXPECT_EQ(p.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(p.GetPixels64Ptr(), nullptr);
    EXPECT_EQ(p.GetFormatId(), 0);
    EXPECT_EQ(p.GetPageCount(nullptr), 1);
    EXPECT_EQ(p.GetScale(), 256.0);
    EXPECT_EQ(p.GetOffset(), 0u);
    EXPECT_EQ(p.GetFlag(), 1);
    EXPECT_FALSE(p.IsMultiImage());
    EXPECT_FALSE(p.CanScaleWhileDecoding());
}

// The refusals have to come before any access to the stream or the outputs: the read counter stays
// at 0 and the caller's width and height keep their 7.
TEST(PictBase, OtherPagesTouchNothing)
{
    BytesTarget stream(std::string(100, 'x'));
    cPictDummy p, dst;
    u32 w = 7, h = 7;
    EXPECT_FALSE(p.ReadHeaderPage(&stream, 1, &w, &h));
    EXPECT_FALSE(p.LoadPage(&stream, 1));
    EXPECT_FALSE(p.LoadThumbnail(&stream, &dst, 10, 10, 1, true, 0));
    EXPECT_EQ(stream.reads, 0);
    EXPECT_EQ(w, 7u);
    i64 pw = 0, ph = 0;
    EXPECT_FALSE(p.LoadEmbeddedPreview(&stream, &dst, &pw, &ph));
}

// The wanted values follow (channel + offset) / scale, cut to a whole number and capped at 255.
// With offset 300, channel 0 gives 300 / 256 = 1, and 0xFFFF gives 65835 / 256 = 257, which is
// capped. Scale 0 counts as 256, so 0x8000 becomes 128.
TEST(PictBase, SixteenToEightBits)
{
    struct {
        double scale;
        i64 offset;
        u32 channel, want;
    } cases[] = {
        {256, 0, 0xFFFF, 255}, {256, 0, 0x00FF, 0}, {256, 0, 0x1234, 0x12}, {256, 300, 0xFFFF, 255},
        {256, 300, 0, 1},      {0, 0, 0x8000, 128}, {16, 0, 0x0FF0, 255},   {16, 0, 0x00F0, 15},
    };
    for (auto& c : cases) {
        cPictDummy p;
        p.SetScale(c.scale);
        p.SetOffset(c.offset);
        // All four channels, alpha included, carry the same value, so a multiplication by
        // 0x01010101 builds the expected pixel: 0x12 becomes 0x12121212.
        u64 px = (u64)c.channel | (u64)c.channel << 16 | (u64)c.channel << 32 | (u64)c.channel << 48;
        _typebuf<u32> out;
        ASSERT_TRUE(p.Convert64To32(&px, 1, &out));
        EXPECT_EQ(out.data[0], c.want * 0x01010101u) << c.scale << " " << c.offset << " " << c.channel;
    }
    cPictDummy p;
    p.SetScale(0);
    EXPECT_EQ(p.GetScale(), 256.0);
    // Offsets out of range are clamped to 0..65535 instead of being refused.
    p.SetOffset(-5);
    EXPECT_EQ(p.GetOffset(), 0u);
    p.SetOffset(70000);
    EXPECT_EQ(p.GetOffset(), 65535u);
    _typebuf<u32> out;
    EXPECT_FALSE(p.Convert64To32(nullptr, 1, &out));
    u64 one = 0;
    EXPECT_FALSE(p.Convert64To32(&one, 0, &out));
}

TEST(PictBase, BuffersAndSizes)
{
    cPictDummy p;
    ASSERT_TRUE(p.Alloc32(3, 2));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(p.GetPixels32Ptr()[i], 0u) << "a new buffer is cleared";
    p.GetPixels32Ptr()[0] = 5;
    u32* same = p.GetPixels32Ptr();
    // 3 x 2 and 2 x 3 both need six pixels, so the buffer stays and the 5 written above survives.
    // A caller can't count on cleared pixels after a second allocation of equal size.
    ASSERT_TRUE(p.Alloc32(2, 3));
    EXPECT_EQ(p.GetPixels32Ptr(), same) << "a buffer of the same size is kept";
    EXPECT_EQ(p.GetPixels32Ptr()[0], 5u);
    // The change of depth drops the 32-bit buffer; the two pixel pointers are not both set.
    ASSERT_TRUE(p.Alloc64Fill(2, 2, 0x1111222233334444ull));
    EXPECT_TRUE(p.Is16Bit());
    EXPECT_EQ(p.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(p.GetPixels64Ptr()[3], 0x1111222233334444ull);
    // Refused sizes keep the requested size fields and hold no buffer.
    EXPECT_FALSE(p.Alloc32(0, 5));
    EXPECT_EQ(p.GetHeight(), 5);
    EXPECT_FALSE(p.Alloc32(-1, 5));
    // The product is just under 2^62. Computed in 32 bits it would wrap to 1 and pass the limit,
    // so the size check needs 64-bit arithmetic.
    EXPECT_FALSE(p.Alloc32(0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_FALSE(p.Alloc64(1 << 15, 1 << 14)); // more than kPictMaxPixels
    EXPECT_EQ(p.GetPixels32Ptr(), nullptr);
    EXPECT_EQ(p.GetPixels64Ptr(), nullptr);
    ASSERT_TRUE(p.AllocPixels32Filled(2, 2, 0xAB));
    EXPECT_EQ(p.GetPixels32Ptr()[3], 0xABu);
    p.ClearPixels();
    EXPECT_EQ(p.GetWidth(), 0);
    EXPECT_EQ(p.GetPixels32Ptr(), nullptr);
}

TEST(PictBase, HoldersAndMoves)
{
    cPictDummy p;
    Fill32(p, 3, 2);
    _typebuf<u32> copy;
    ASSERT_TRUE(p.GetPixels32(&copy));
    ASSERT_EQ(copy.count, 6);
    EXPECT_NE(copy.data, p.GetPixels32Ptr());
    EXPECT_EQ(copy.data[5], 0xFF000005u);

    _typebuf<u32> wrong;
    // Five entries against 3 x 2 = 6 pixels: the count is checked before anything changes, so the
    // picture keeps its width.
    ASSERT_TRUE(wrong.ResizeByteBuffer(5));
    EXPECT_FALSE(p.AdoptPixels32(&wrong, 3, 2));
    EXPECT_EQ(p.GetWidth(), 3);
    _typebuf<u32> right;
    ASSERT_TRUE(right.ResizeByteBuffer(4));
    u32* given = right.data;
    u32* old = p.GetPixels32Ptr();
    ASSERT_TRUE(p.AdoptPixels32(&right, 2, 2));
    EXPECT_EQ(p.GetPixels32Ptr(), given);
    EXPECT_EQ(right.data, old) << "the holder receives the previous buffer";

    // 16-bit pixels handed out as 32-bit values empty the picture.
    cPictDummy wide;
    // From the top 16 bits down the pixel holds alpha, red, green and blue. At the default scale
    // each is divided by 256, so 0x8000, 0x4000 and 0x2000 become 0x80, 0x40 and 0x20.
    ASSERT_TRUE(wide.Alloc64Fill(2, 1, 0xFFFF800040002000ull));
    _typebuf<u32> out;
    ASSERT_TRUE(wide.ToPixels32(&out));
    EXPECT_EQ(out.data[1], 0xFF804020u);
    EXPECT_EQ(wide.GetWidth(), 0);
    EXPECT_EQ(wide.GetPixels64Ptr(), nullptr);
    EXPECT_FALSE(wide.ToPixels32(&out));

    // MovePixelsFrom: the destination takes size, depth, buffer, scale.
    cPictDummy src, dst;
    ASSERT_TRUE(src.Alloc64Fill(4, 3, 7));
    src.SetScale(16);
    src.SetOffset(9);
    // The destination starts with a 32-bit pixel, so the checks below can show that its old buffer
    // doesn't stay beside the 64-bit one.
    Fill32(dst, 1, 1);
    u64* buf = src.GetPixels64Ptr();
    dst.MovePixelsFrom(&src);
    EXPECT_EQ(dst.GetPixels64Ptr(), buf);
    EXPECT_EQ(dst.GetPixels32Ptr(), nullptr);
    EXPECT_TRUE(dst.Is16Bit());
    EXPECT_EQ(dst.GetWidth(), 4);
    EXPECT_EQ(dst.GetScale(), 16.0);
    EXPECT_EQ(dst.GetOffset(), 9u);
    EXPECT_EQ(src.GetPixels64Ptr(), nullptr);
    EXPECT_EQ(src.GetWidth(), 4) << "the source keeps its size fields";
}

TEST(PictBase, FlipAndRotate)
{
    cPictDummy p;
    Fill32(p, 3, 2);
    EXPECT_FALSE(p.Rotate(45));
    EXPECT_TRUE(p.Rotate(0));
    ASSERT_TRUE(p.Rotate(90));
    EXPECT_EQ(p.GetWidth(), 2);
    EXPECT_EQ(p.GetHeight(), 3);
    EXPECT_EQ(p.GetPixels32Ptr()[0], 0xFF000002u) << "new (0,0) is old (2,0)";
    Fill32(p, 3, 2);
    ASSERT_TRUE(p.Rotate(270));
    EXPECT_EQ(p.GetPixels32Ptr()[0], 0xFF000003u) << "new (0,0) is old (0,1)";
    // Four quarter turns give the picture back.
    Fill32(p, 3, 2);
    // Width and height swap at each turn, so both the 3 x 2 and the 2 x 3 shape pass through the
    // rotation twice.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(p.Rotate(90));
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(p.GetPixels32Ptr()[i], 0xFF000000u | i);
    ASSERT_TRUE(p.Rotate(180));
    EXPECT_EQ(p.GetPixels32Ptr()[0], 0xFF000005u);
    Fill32(p, 2, 3);
    // The rows 0 1, 2 3, 4 5 become 4 5, 2 3, 0 1. With an odd height the middle row must stay
    // where it is, hence the check of index 2.
    ASSERT_TRUE(p.FlipVertical());
    EXPECT_EQ(p.GetPixels32Ptr()[0], 0xFF000004u);
    EXPECT_EQ(p.GetPixels32Ptr()[2], 0xFF000002u);
    cPictDummy empty;
    EXPECT_FALSE(empty.FlipVertical());
    EXPECT_FALSE(empty.Rotate(90));
    cPictDummy wide;
    ASSERT_TRUE(wide.Alloc64Fill(2, 1, 1));
    wide.GetPixels64Ptr()[1] = 2;
    ASSERT_TRUE(wide.Rotate(90));
    EXPECT_EQ(wide.GetPixels64Ptr()[0], 2u);
}

TEST(PictBase, StretchingCopy)
{
    cPictDummy grey, out;
    ASSERT_TRUE(grey.AllocPixels32Filled(3, 2, 0x00404040));
    ASSERT_TRUE(out.CopyPixelsFrom(&grey));
    EXPECT_EQ(out.GetPixels32Ptr()[5], 0xFF404040u) << "uniform grey stays, alpha opaque";
    cPictDummy ramp;
    ASSERT_TRUE(ramp.Alloc32(2, 1));
    ramp.GetPixels32Ptr()[0] = 0x00323232; // 50
    ramp.GetPixels32Ptr()[1] = 0x00966432; // 150, 100, 50
    // One range is taken over all three colour channels: here 50 to 150. The second pixel becomes
    // 255, (100 - 50) * 255 / 100 = 127 and 0. A range for each channel would send green 100 to
    // 255 instead.
    ASSERT_TRUE(out.CopyPixelsFrom(&ramp));
    EXPECT_EQ(out.GetPixels32Ptr()[0], 0xFF000000u);
    EXPECT_EQ(out.GetPixels32Ptr()[1], 0xFFFF7F00u);
    cPictDummy wide;
    ASSERT_TRUE(wide.Alloc64Fill(1, 2, 0x0000100010001000ull));
    wide.GetPixels64Ptr()[1] = 0x0000200020002000ull;
    // The same stretch in 16 bits: 0x1000 is the lowest value and 0x2000 the highest, which
    // becomes 0xFFFF. The source alpha of 0 is replaced by an opaque one, and the destination
    // changes from 32-bit to 64-bit pixels.
    ASSERT_TRUE(out.CopyPixelsFrom(&wide));
    EXPECT_TRUE(out.Is16Bit());
    EXPECT_EQ(out.GetPixels64Ptr()[1], 0xFFFFFFFFFFFFFFFFull);
    cPictDummy none;
    EXPECT_FALSE(out.CopyPixelsFrom(&none));
}

TEST(PictBase, Properties)
{
    cPictDummy p;
    // Valid ids run from 0 to 21, so these two fail even with creation asked for, while id 3 fails
    // below only because creation is off.
    EXPECT_EQ(p.GetProperty(22, true), nullptr);
    EXPECT_EQ(p.GetProperty(-1, true), nullptr);
    EXPECT_EQ(p.GetProperty(3, false), nullptr);
    cPictProp* make = p.GetProperty(3, true);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->GetType(), kPictPropString);
    EXPECT_EQ(static_cast<cPictPropString*>(make)->value.Get(), nullptr);
    EXPECT_EQ(p.GetProperty(3, true), make);
    // A typed getter returns null when the property exists but is of another kind.
    EXPECT_EQ(p.GetIntProperty(3), nullptr);
    EXPECT_EQ(p.GetStringProperty(3), make);
    EXPECT_FALSE(p.RemoveProperty(4));
    // Indexed by property id, with the type code as value. The getters below agree with it: id 5
    // is a double (1), id 1 a timestamp (2), id 13 an image (4) and id 21 raw data (5).
    const i32 kinds[22] = {3, 2, 2, 3, 3, 1, 1, 0, 1, 1, 0, 0, 0, 4, 4, 1, 1, 1, 0, 0, 0, 5};
    for (i32 id = 0; id < 22; ++id) {
        cPictProp* prop = p.GetProperty(id, true);
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(prop->GetType(), kinds[id]) << id;
    }
    EXPECT_EQ(p.GetDoubleProperty(5)->value, 0.0);
    EXPECT_EQ(p.GetTimestampProperty(1)->value.year, 0);
    EXPECT_EQ(p.GetRawProperty(21)->data.count, 0);
    // An image property owns its picture.
    CountedPict::destroyed = 0;
    p.GetImageProperty(13)->value = new CountedPict;
    EXPECT_TRUE(p.RemoveProperty(13));
    EXPECT_EQ(CountedPict::destroyed, 1);
    {
        // Here nobody removes the property: the picture's own destructor must release it and the
        // image inside.
        cPictDummy q;
        static_cast<cPictPropImage*>(q.GetProperty(14, true))->value = new CountedPict;
    }
    EXPECT_EQ(CountedPict::destroyed, 2);

    const i32 orientations[][3] = {{1, 0, 0},   {2, 1, 0},   {3, 0, 180}, {4, 2, 0}, {5, 1, 90},
                                   {6, 0, 270}, {7, 1, 270}, {8, 0, 90},  {9, 0, 0}, {0, 0, 0}};
    for (auto& o : orientations) {
        // Starting at -1 shows that both outputs are written for each input, also for 0 and 9,
        // which lie outside 1 to 8 and give no transform.
        i32 mirror = -1, rotation = -1;
        PictOrientationToTransform(o[0], &mirror, &rotation);
        EXPECT_EQ(mirror, o[1]) << o[0];
        EXPECT_EQ(rotation, o[2]) << o[0];
    }
}

TEST(PictBase, RequestHook)
{
    struct Host : cPictRequestTarget {
        int* deleted;
        explicit Host(int* d) : deleted(d) {}
        bool OnPictRequest(i32 kind, sPictRequest* r) override
        {
            if (kind != kPictRequestText || !r->text.Get())
                return false;
            r->result.Assign("answer");
            return true;
        }
        ~Host() override { ++*deleted; }
    };
    int deleted = 0;
    cPictDummy p;
    _guardchar<char> result;
    EXPECT_FALSE(p.RequestText(&result, "question"));
    // Declared after the picture, this host is destroyed first, so a picture must not delete a
    // target that was only lent to it.
    Host borrowed(&deleted);
    p.SetRequestTarget(&borrowed);
    ASSERT_TRUE(p.RequestText(&result, "question"));
    EXPECT_STREQ(result.Get(), "answer");
    EXPECT_FALSE(p.RequestText(&result, nullptr));
    {
        cPictDummy q;
        q.SetOwnedRequestTarget(new Host(&deleted));
        // Setting a second owned target deletes the first at once; the second goes with the
        // picture at the end of the block.
        q.SetOwnedRequestTarget(new Host(&deleted));
        EXPECT_EQ(deleted, 1);
    }
    // The borrowed host is still alive at this point, so the 2 counts the owned hosts alone.
    EXPECT_EQ(deleted, 2);
}
