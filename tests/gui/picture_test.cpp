// cPicture: storage, row order, pixel operations, the two scalers, the
// blends and packed pictures.
#include "gui/picture/picture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the pixels in storage order, top row first, so that a whole picture compares with one
// expected list.
std::vector<u32> Pixels(const cPicture& p)
{
    return std::vector<u32>(p.GetPixels(), p.GetPixels() + p.count);
}

// The caller owns the result. EXPECT is used because gtest's ASSERT macros need a function
// returning void.
cPicture* Make(std::vector<u32> px, i32 w, i32 h)
{
    cPicture* p = new cPicture;
    EXPECT_TRUE(p->SetPixels(px.data(), w, h, false));
    return p;
}

// Builds packed bytes: width and height as little-endian 32-bit words, then the zlib stream of the
// pixels. A nonzero keep cuts the stream to that many bytes, to imitate data that ends early.
std::string Packed(u32 w, u32 h, const std::vector<u32>& bottomUp, size_t keep = 0)
{
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = (char)(w >> (8 * i));
        out[4 + i] = (char)(h >> (8 * i));
    }
    // compressBound gives the worst case for the buffer; compress2 then sets n to the length
    // really used, and the string is shrunk to it.
    uLongf n = compressBound(bottomUp.size() * 4);
    std::string z(n, '\0');
    compress2((Bytef*)&z[0], &n, (const Bytef*)bottomUp.data(), bottomUp.size() * 4, 9);
    z.resize(keep ? keep : n);
    return out + z;
}

} // namespace

TEST(Picture, ResizeKeepsOrClears)
{
    cPicture p;
    EXPECT_EQ(p.GetPixels(), nullptr);
    const u32 six[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(p.SetPixels(six, 2, 3, false));
    // 2 x 3 and 3 x 2 both hold six pixels, so the values stay in the same linear order and only
    // the row length changes.
    ASSERT_TRUE(p.Resize(3, 2));
    EXPECT_EQ(Pixels(p), (std::vector<u32>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.GetWidth(), 3u);
    // Going from six pixels to four changes the count, and then nothing is kept: all pixels become
    // 0.
    ASSERT_TRUE(p.Resize(2, 2));
    EXPECT_EQ(Pixels(p), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_FALSE(p.Resize(0, 5));
    EXPECT_FALSE(p.Resize(5, -1));
    ASSERT_TRUE(p.CreateFilled(0xFF123456u, 3, 1));
    EXPECT_EQ(Pixels(p), (std::vector<u32>(3, 0xFF123456u)));
}

TEST(Picture, SizesAreCheckedBeforeAllocation)
{
    // Products that overflow 32 bits (and 64 bits for the largest sides)
    // are refused before anything is allocated, on every architecture.
    cPicture p;
    ASSERT_TRUE(p.Resize(4, 4));
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. The refusal also drops the 4 x 4 pixels
    // held before, as the next two checks show.
    EXPECT_FALSE(p.Resize(65536, 65536));
    EXPECT_EQ(p.GetPixels(), nullptr);
    EXPECT_EQ(p.count, 0);
    EXPECT_FALSE(p.Resize(0x7FFFFFFF, 0x7FFFFFFF));
    // The product is 2^32 + 65536, which would wrap to a harmless looking 65536 pixels.
    EXPECT_FALSE(p.Resize(0x10000, 0x10001));
    // 2^30 pixels still fit an i32, but at four bytes each they take 2^32 bytes, so the byte size
    // has to be checked as well as the count.
    EXPECT_FALSE(p.CreateFilled(0, 1 << 15, 1 << 15));
    _typebuf<u32> out;
    EXPECT_FALSE(RotatePixelsLeft(nullptr, 0x7FFFFFFF, 3, out));
    // A packed header of 65536 x 65536 is within the format's bounds but
    // beyond what a picture allocates.
    EXPECT_FALSE(p.LoadPacked(Packed(65536, 65536, {1}).data(), 40));
}

TEST(Picture, SetPixelsRowOrder)
{
    const u32 block[4] = {1, 2, 3, 4};
    cPicture p;
    // The last argument says that the block starts with its bottom row: rows {1, 2} / {3, 4} are
    // stored as {3, 4} / {1, 2}.
    ASSERT_TRUE(p.SetPixels(block, 2, 2, true));
    EXPECT_EQ(Pixels(p), (std::vector<u32>{3, 4, 1, 2}));
    ASSERT_TRUE(p.SetPixels(block, 2, 2, false));
    EXPECT_EQ(Pixels(p), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_FALSE(p.SetPixels(nullptr, 2, 2, false));
}

TEST(Picture, AdoptDetachSwap)
{
    _typebuf<u32> buf;
    ASSERT_TRUE(buf.ResizeByteBuffer(6));
    for (int i = 0; i < 6; ++i)
        buf.data[i] = i;
    cPicture p;
    // A size that does not describe the buffer is refused and nothing moves.
    EXPECT_FALSE(p.AdoptBuffer(buf, 4, 4));
    EXPECT_EQ(buf.count, 6);
    EXPECT_EQ(p.GetPixels(), nullptr);
    // Six elements match 3 x 2, so the picture takes the block and the buffer is left without
    // data. After a refusal the caller still holds it.
    ASSERT_TRUE(p.AdoptBuffer(buf, 3, 2));
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(p.GetWidth(), 3u);

    cPicture q;
    q.Swap(p);
    EXPECT_EQ(p.GetPixels(), nullptr);
    EXPECT_EQ(q.GetHeight(), 2u);

    u32 w = 0, h = 0;
    // An empty picture has nothing to hand over, so the call fails; w and h are checked only after
    // the detach that succeeds.
    EXPECT_FALSE(p.DetachBuffer(buf, &w, &h));
    ASSERT_TRUE(q.DetachBuffer(buf, &w, &h));
    EXPECT_EQ(buf.count, 6);
    // Folds both sides into one number: width 3 and height 2 give 32.
    EXPECT_EQ(w * 10 + h, 32u);
    EXPECT_EQ(q.GetPixels(), nullptr);
    EXPECT_EQ(q.GetWidth(), 0u);
}

TEST(Picture, DetachAsRGBA)
{
    // Rows {A, B} / {C, D}; bytes become red, green, blue, alpha.
    std::unique_ptr<cPicture> p(Make({0x11223344u, 0x55667788u, 0x99AABBCCu, 0x01020304u}, 2, 2));
    _typebuf<u32> out;
    u32 w, h;
    // The first flag swaps the rows and the second selects alpha 0 instead of 255; the source
    // alpha is used in neither case. Pixel C, 0x99AABBCC, becomes the bytes AA BB CC FF, which
    // read as a little-endian word are 0xFFCCBBAA.
    ASSERT_TRUE(p->DetachAsRGBA(out, &w, &h, true, false));
    ASSERT_EQ(out.count, 4);
    EXPECT_EQ(out.data[0], 0xFFCCBBAAu) << "rows swapped, the last row first";
    EXPECT_EQ(out.data[3], 0xFF887766u);
    p.reset(Make({0x11223344u, 0x55667788u}, 2, 1));
    ASSERT_TRUE(p->DetachAsRGBA(out, &w, &h, false, true));
    EXPECT_EQ(out.data[0], 0x00443322u);
    // The detach before this one emptied the picture, so a second one has no pixels to convert.
    EXPECT_FALSE(p->DetachAsRGBA(out, &w, &h, false, true));
}

TEST(Picture, FlipRotateOpaque)
{
    // Rows {P, Q} / {R, S}.
    const u32 P = 1, Q = 2, R = 3, S = 4;
    std::unique_ptr<cPicture> p(Make({P, Q, R, S}, 2, 2));
    // Turns counterclockwise: the right column, Q over S, becomes the top row.
    ASSERT_TRUE(p->Rotate(90));
    EXPECT_EQ(Pixels(*p), (std::vector<u32>{Q, S, P, R}));
    p.reset(Make({P, Q, R, S}, 2, 2));
    ASSERT_TRUE(p->Rotate(270));
    EXPECT_EQ(Pixels(*p), (std::vector<u32>{R, P, S, Q}));
    // This acts on the result of the 270 degree turn, so {R, P, S, Q} reversed gives {Q, S, P, R},
    // the same as a single turn by 90.
    ASSERT_TRUE(p->Rotate(180));
    EXPECT_EQ(Pixels(*p), (std::vector<u32>{Q, S, P, R}));
    // An angle that is no quarter turn is refused, while 0 counts as success.
    EXPECT_FALSE(p->Rotate(45));
    EXPECT_TRUE(p->Rotate(0));

    // A 3 x 2 picture turns into 2 x 3 and back.
    p.reset(Make({1, 2, 3, 4, 5, 6}, 3, 2));
    ASSERT_TRUE(p->Rotate(90));
    EXPECT_EQ(p->GetWidth(), 2u);
    // The columns of {1, 2, 3} / {4, 5, 6} become rows, starting from the right: 3 6, then 2 5,
    // then 1 4. The turn by 270 undoes this exactly.
    EXPECT_EQ(Pixels(*p), (std::vector<u32>{3, 6, 2, 5, 1, 4}));
    ASSERT_TRUE(p->Rotate(270));
    EXPECT_EQ(Pixels(*p), (std::vector<u32>{1, 2, 3, 4, 5, 6}));

    ASSERT_TRUE(p->FlipVertical());
    EXPECT_EQ(Pixels(*p), (std::vector<u32>{4, 5, 6, 1, 2, 3}));
    // Sets the alpha byte to 255 and leaves the colour, so pixel 4 becomes 0xFF000004.
    p->SetOpaque();
    EXPECT_EQ(p->GetPixels()[0], 0xFF000004u);
    cPicture empty;
    EXPECT_FALSE(empty.FlipVertical());
    EXPECT_FALSE(empty.Rotate(90));
}

TEST(Picture, CopyRectClips)
{
    std::vector<u32> px(16);
    for (int i = 0; i < 16; ++i)
        px[i] = i;
    std::unique_ptr<cPicture> p(Make(px, 4, 4));
    cPicture dst;
    i32 r1[4] = {-1, 1, 3, 2};
    // The rectangle is both input and output and comes back clipped. Columns -1 to 1 lose one on
    // the left, so x becomes 0 and the width 2; rows 1 and 2 of the 4 x 4 picture then supply 4, 5
    // and 8, 9.
    ASSERT_TRUE(p->CopyRect(dst, r1));
    EXPECT_EQ((std::vector<i32>(r1, r1 + 4)), (std::vector<i32>{0, 1, 2, 2}));
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{4, 5, 8, 9}));
    i32 r2[4] = {2, 3, 10, 10};
    ASSERT_TRUE(p->CopyRect(dst, r2));
    EXPECT_EQ((std::vector<i32>(r2, r2 + 4)), (std::vector<i32>{2, 3, 2, 1}));
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{14, 15}));
    // In order: no width, a start just past the right edge, a start just past the bottom edge, an
    // end left of the picture (-5 + 2 = -3), and an end above it (-3 + 2 = -1).
    i32 bad[][4] = {{0, 0, 0, 1}, {4, 0, 1, 1}, {0, 4, 1, 1}, {-5, 0, 2, 1}, {0, -3, 1, 2}};
    for (auto& r : bad)
        EXPECT_FALSE(p->CopyRect(dst, r)) << r[0] << "," << r[1];
}

TEST(Picture, GreyAndDark)
{
    const u32 src[4] = {0xFF000000u, 0x80FFFFFFu, 0xFF808080u, 0x00000080u};
    u32 out[4];
    // Compresses the range so that black becomes 30 and white 224, with alpha kept. The three
    // values fit 30 + v * 194 / 255; for 128 that is 127.4, cut to 127.
    ASSERT_TRUE(MakeGreyPixels(src, 4, out));
    EXPECT_EQ(out[0], 0xFF1E1E1Eu); // 30
    EXPECT_EQ(out[1], 0x80E0E0E0u); // 224
    EXPECT_EQ(out[2], 0xFF7F7F7Fu); // 127
    // Black and white stay fixed and only values between them get darker. The fourth pixel shows
    // that each channel is treated by itself and that alpha 0 does not exempt a pixel.
    ASSERT_TRUE(MakeDarkPixels(src, 4, out));
    EXPECT_EQ(out[0], 0xFF000000u);
    EXPECT_EQ(out[1], 0x80FFFFFFu);
    EXPECT_EQ(out[3], 0x0000006Au); // 128 becomes 106
    EXPECT_FALSE(MakeGreyPixels(src, 0, out));
    EXPECT_FALSE(MakeDarkPixels(nullptr, 4, out));

    std::unique_ptr<cPicture> p(Make({0xFFFFFFFFu, 0xFF000000u}, 2, 1));
    // The copy is a new picture owned by the caller. The source must stay as it was, because the
    // dark copy is made from it afterwards.
    std::unique_ptr<cPicture> g(p->CreateGreyCopy());
    ASSERT_TRUE(g);
    EXPECT_EQ(Pixels(*g), (std::vector<u32>{0xFFE0E0E0u, 0xFF1E1E1Eu}));
    std::unique_ptr<cPicture> d(p->CreateDarkCopy());
    ASSERT_TRUE(d);
    EXPECT_EQ(Pixels(*d), Pixels(*p));
    cPicture empty;
    EXPECT_EQ(empty.CreateGreyCopy(), nullptr);
}

TEST(Picture, ScaleIntoAndAreaAverage)
{
    std::unique_ptr<cPicture> p(Make({10, 20, 30, 40}, 2, 2));
    cPicture dst;
    ASSERT_TRUE(p->ScaleInto(2, 2, &dst));
    EXPECT_EQ(Pixels(dst), Pixels(*p));
    EXPECT_FALSE(p->ScaleInto(0, 2, &dst));
    EXPECT_FALSE(p->ScaleInto(2, 2, nullptr));
    // Width only, height only, both.
    ASSERT_TRUE(p->ScaleInto(1, 2, &dst));
    // Halving the width averages neighbours in a row: (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35.
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{15, 35}));
    ASSERT_TRUE(p->ScaleInto(2, 1, &dst));
    // Halving the height averages down the columns: (10 + 30) / 2 = 20 and (20 + 40) / 2 = 30.
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{20, 30}));
    ASSERT_TRUE(p->ScaleInto(1, 1, &dst));
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{25}));
    ASSERT_TRUE(p->ScaleInto(4, 2, &dst));
    // The values fit linear sampling at x / 2 - 1 / 2, held at the left edge: positions -0.5, 0,
    // 0.5 and 1 give 10, 10, 15 and 20.
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{10, 10, 15, 20, 30, 30, 35, 40}));

    // Area average: 3 -> 2 across, 2 -> 1 down.
    p.reset(Make({0, 90, 180, 0, 90, 180}, 3, 2));
    ASSERT_TRUE(p->Scale(kPictureScaleAreaAverage, 2, 1, &dst));
    // Each target column covers 1.5 source columns: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 180) /
    // 1.5 = 150. The two rows are equal, so averaging them changes nothing.
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{30, 150}));
    ASSERT_TRUE(p->Scale(kPictureScaleAreaAverage, 3, 2, &dst));
    EXPECT_EQ(Pixels(dst), Pixels(*p));
    // Growing repeats each pixel over the area it covers.
    p.reset(Make({0x11223344u, 0x55667788u}, 2, 1));
    ASSERT_TRUE(p->Scale(kPictureScaleAreaAverage, 4, 2, &dst));
    EXPECT_EQ(Pixels(dst), (std::vector<u32>{0x11223344u, 0x11223344u, 0x55667788u, 0x55667788u, 0x11223344u,
                                             0x11223344u, 0x55667788u, 0x55667788u}));
    ASSERT_TRUE(p->Scale(kPictureScaleSeparable, 1, 1, &dst));
    // 2 names neither of the two scalers, so the call is refused.
    EXPECT_FALSE(p->Scale(2, 1, 1, &dst));
}

TEST(Picture, BlendOver)
{
    std::unique_ptr<cPicture> src(Make({0xFF102030u, 0x80FF0000u, 0x00FFFFFFu}, 3, 1));
    std::unique_ptr<cPicture> dst(Make({0x11000000u, 0x22000000u, 0x33445566u}, 3, 1));
    ASSERT_TRUE(src->BlendOver(0, 0, dst.get()));
    EXPECT_EQ(dst->GetPixels()[0], 0x11102030u) << "source colour, destination alpha";
    // Weight 0x80 of 255 applied to red 255 over black gives 128, or 0x80; the destination keeps
    // its own alpha 0x22.
    EXPECT_EQ(dst->GetPixels()[1], 0x22800000u);
    EXPECT_EQ(dst->GetPixels()[2], 0x33445566u) << "alpha 0 leaves the destination";
    EXPECT_FALSE(src->BlendOver(0, 0, nullptr));
    // Another size or offset is clipped to the destination.
    std::unique_ptr<cPicture> small(Make({0xFFABCDEFu}, 1, 1));
    ASSERT_TRUE(small->BlendOver(2, 0, dst.get()));
    EXPECT_EQ(dst->GetPixels()[2], 0x33ABCDEFu);
    // A picture entirely outside the destination is no error: there is just nothing to draw.
    EXPECT_TRUE(small->BlendOver(5, 5, dst.get()));
}

TEST(Picture, BlendFrom)
{
    std::unique_ptr<cPicture> dst(Make({0x40000000u, 0x40000000u, 0x40000000u, 0x40000000u}, 2, 2));
    std::unique_ptr<cPicture> src(Make({0x80FF8040u, 0xFF010203u, 0x00FFFFFFu, 0x80FF8040u}, 2, 2));
    // The arguments are x, y, width, height and whether to copy the source alpha; a width and
    // height of 0 take the whole source.
    ASSERT_TRUE(dst->BlendFrom(src.get(), 0, 0, 0, 0, false));
    // Weight 128 / 256 = 0.5 exactly.
    EXPECT_EQ(dst->GetPixels()[0], 0x607F4020u);
    EXPECT_EQ(dst->GetPixels()[1], 0xFF010203u);
    EXPECT_EQ(dst->GetPixels()[2], 0x40000000u);
    ASSERT_TRUE(dst->BlendFrom(src.get(), 1, 1, 0, 0, true));
    // This pixel already holds 0x607F4020 from the first blend. The source's top left pixel goes
    // over it: (255 + 127) / 2 = 0xBF, (128 + 64) / 2 = 0x60, (64 + 32) / 2 = 0x30.
    EXPECT_EQ(dst->GetPixels()[3], 0x80BF6030u) << "only the part inside, source alpha copied";
    EXPECT_TRUE(dst->BlendFrom(src.get(), -1, 0, 0, 0, false));
    EXPECT_TRUE(dst->BlendFrom(src.get(), 2, 0, 0, 0, false));
    EXPECT_FALSE(dst->BlendFrom(nullptr, 0, 0, 0, 0, false));
    // An area larger than the source reads no further than the source.
    std::unique_ptr<cPicture> one(Make({0xFF0000FFu}, 1, 1));
    ASSERT_TRUE(dst->BlendFrom(one.get(), 0, 0, 2, 2, false));
    EXPECT_EQ(dst->GetPixels()[0], 0xFF0000FFu);
    // Still the value from the first blend: a 2 x 2 area was asked for, but the source has only
    // one pixel to give.
    EXPECT_EQ(dst->GetPixels()[1], 0xFF010203u);
}

TEST(Picture, LoadPacked)
{
    // The stream holds the bottom row first: rows {5, 6} / {7, 8} stored as
    // 7, 8, 5, 6.
    std::string data = Packed(2, 2, {7, 8, 5, 6});
    cPicture p;
    ASSERT_TRUE(p.LoadPacked(data.data(), (u32)data.size()));
    EXPECT_EQ(Pixels(p), (std::vector<u32>{5, 6, 7, 8}));

    // Eight bytes are the header alone, with no stream behind it.
    EXPECT_FALSE(p.LoadPacked(data.data(), 8));
    EXPECT_FALSE(p.LoadPacked(nullptr, 100));
    // One more than 65536, the largest side the format allows.
    std::string wide = Packed(65537, 1, {1});
    EXPECT_FALSE(p.LoadPacked(wide.data(), (u32)wide.size()));
    std::string zero = Packed(0, 3, {1});
    EXPECT_FALSE(p.LoadPacked(zero.data(), (u32)zero.size()));

    // A stream that ends early leaves the missing pixels 0; damaged bytes
    // do not fail the load.
    std::vector<u32> many(64);
    // An odd multiplier gives 64 different words modulo 2^32, so the pixels compress badly and 12
    // bytes of stream cannot hold them all.
    for (u32 i = 0; i < 64; ++i)
        many[i] = (i + 1) * 2654435761u;
    std::string cut = Packed(8, 8, many, 12);
    ASSERT_TRUE(p.LoadPacked(cut.data(), (u32)cut.size()));
    EXPECT_EQ(p.GetWidth(), 8u);
    EXPECT_EQ(p.GetPixels()[0], 0u) << "the top row is the stream's last";
    // The length 8 is needed because the header contains NUL bytes, at which the string would
    // otherwise end. It describes a 2 x 1 picture, and the text after it is no zlib stream, so
    // both pixels stay 0.
    std::string junk = std::string("\x02\0\0\0\x01\0\0\0", 8) + "garbage!";
    ASSERT_TRUE(p.LoadPacked(junk.data(), (u32)junk.size()));
    EXPECT_EQ(Pixels(p), (std::vector<u32>{0, 0}));
}
