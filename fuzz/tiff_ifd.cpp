// Any bytes as a TIFF structure: the header and the next-IFD chain (a few
// IFDs), and the IFD at offset 8 in every byte order and layout, with
// every typed getter and array converter run on every value.
#include "base/bufwrapperio.h"
#include "pictures/tiff/tiffgeneric.h"

namespace {

// Runs a tag handler that tries the conversions on each value and keeps only the offset of the
// next IFD. That offset arrives as the pseudo tag kTiffNextIfdTag, and the entry point follows it
// from next. A second pass parses offset 8 whatever the header said, so a broken header does not
// hide the IFD code.
class cGetterWalker : public cTiffGeneric {
public:
    u64 next = 0;
    bool OnTag(u32 tag, u32 type, const u8* data, i32 size) override
    {
        if (tag == kTiffNextIfdTag) {
            next = ReadLong(data);
            return true;
        }
        const sTiffTagValue v = {tag, type, data, size};
        u8 b;
        u16 s;
        u32 l;
        i16 ss;
        i32 sl;
        double d;
        sTiffRational r;
        sTiffSRational sr;
        _typebuf<u8> bytes;
        _typebuf<char> text;
        _typebuf<u16> shorts;
        _typebuf<u32> longs;
        _typebuf<i16> sshorts;
        _typebuf<i32> slongs;
        _typebuf<sTiffRational> rationals;
        _typebuf<sTiffSRational> srationals;
        _typebuf<double> doubles;
        // The getters are called whatever the value's type, and their results are dropped because
        // a refusal is a normal outcome.
        GetByte(v, &b);
        GetBytes(v, &bytes);
        GetAscii(v, &bytes);
        GetString(v, &text);
        GetShort(v, &s);
        GetShortArray(v, &shorts);
        GetLong(v, &l);
        GetLongArray(v, &longs);
        GetSShort(v, &ss);
        GetSShortArray(v, &sshorts);
        GetSLong(v, &sl);
        GetSLongArray(v, &slongs);
        GetRational(v, &r);
        GetSRational(v, &sr);
        GetRationalArray(v, &rationals);
        GetSRationalArray(v, &srationals);
        GetDouble(v, &d);
        GetDoubleArray(v, &doubles);
        _typebuf<u64> l8;
        _typebuf<i64> sl8;
        // These get no type, so they also meet sizes that are no multiple of their element, such
        // as 3 bytes of ASCII.
        ToLong8Array(data, size, &l8);
        ToSLong8Array(data, size, &sl8);
        ToRationalArray(data, size, &doubles);
        ToSRationalArray(data, size, &doubles);
        if (type == kTiffAscii)
            for (i32 n = 0; n <= size && n <= 20; ++n) {
                sDateTime t;
                ParseExifDate((const char*)data, n, &t);
            }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cBufWrapperIO in(data, (i64)size, false);
    cGetterWalker w;
    bool ok = w.ParseHeader(&in, ~(u64)0);
    for (int i = 0; ok && w.next && i < 4; ++i) {
        u64 at = w.next;
        // Without this reset, an IFD that reports no successor would be parsed again.
        w.next = 0;
        ok = w.ParseIFD(&in, w.IsBigEndian(), w.IsBigTiff(), at, ~(u64)0);
    }
    // Bit 0 of form is big-endian and bit 1 BigTIFF: form 2 is little-endian BigTIFF.
    for (int form = 0; form < 4; ++form) {
        cGetterWalker f;
        f.ParseIFD(&in, form & 1, form & 2, 8, ~(u64)0);
    }
    return 0;
}
