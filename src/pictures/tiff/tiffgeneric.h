// cTiffGeneric: the walker of TIFF structures (classic TIFF and BigTIFF
// headers, image file directories at any offset of a stream). It fetches
// each entry's value into memory and hands tag, field type, value bytes and
// byte size to a virtual handler; it interprets no tag itself. The Exif
// decoder, the TIFF reader and the camera decoders derive from it and read
// their values through the typed getters, which apply the file's byte order
// and check the field type and size.
//
// sTiffTagValue: the record a handler builds from its arguments and hands
// to the getters.
#ifndef KV_PICTURES_TIFF_TIFFGENERIC_H
#define KV_PICTURES_TIFF_TIFFGENERIC_H

#include "base/buffers"
#include "base/fileiotarget.h"
#include "base/refusal.h"
#include "base/datetime.h"

// Field types of TIFF 6.0 and the two BigTIFF integer types.
enum : u32 {
    kTiffByte = 1,
    kTiffAscii = 2,
    kTiffShort = 3,
    kTiffLong = 4,
    kTiffRational = 5,
    kTiffSByte = 6,
    kTiffUndefined = 7,
    kTiffSShort = 8,
    kTiffSLong = 9,
    kTiffSRational = 10,
    kTiffFloat = 11,
    kTiffDouble = 12,
    kTiffIfd = 13,
    kTiffLong8 = 16,
    kTiffSLong8 = 17,
};

enum : u32 {
    // The tag under which the offset of the next IFD reaches the handlers:
    // one above every real tag number.
    kTiffNextIfdTag = 65536,
    // Classic and BigTIFF versions of the header.
    kTiffVersionClassic = 42,
    kTiffVersionBig = 43,
};

// Values larger than this are passed over unfetched (their handler is not
// called); no tag that a picture reader interprets comes near it.
const u64 kTiffMaxValueBytes = (u64)64 << 20;

// Why a walk failed: the error code of the walker and the refusal code
// beside it. kTiffNextIfdTooFar is a refusal only: the IFD was read, but its
// next-IFD offset lies where the 32-bit pseudo-entry cannot point.
enum : u32 {
    kTiffErrNone = 0,
    kTiffErrNoStream = 1,
    kTiffErrShort = 2,
    kTiffErrRead = 3,
    kTiffErrHeader = 4,
    kTiffErrType = 5,
    kTiffErrValue = 6,
    kTiffErrHandler = 7,
    kTiffErrThumbnail = 8,
    kTiffNextIfdTooFar = 9,
};

struct sTiffTagValue {
    u32 tag;
    u32 type;
    // The value bytes in file byte order; borrowed, valid during the
    // handler call only.
    const u8* data;
    // Bytes: value count x type bytes.
    i32 size;
};

struct sTiffRational {
    u32 numerator;
    u32 denominator;
};

struct sTiffSRational {
    i32 numerator;
    i32 denominator;
};

// Bytes one value of a field type occupies; 0 for type 0 and for the
// types the walker refuses.
u32 TiffTypeBytes(u32 type);

class cTiffGeneric {
public:
    cTiffGeneric();
    ~cTiffGeneric();
    cTiffGeneric(const cTiffGeneric&) = delete;
    cTiffGeneric& operator=(const cTiffGeneric&) = delete;

    // Walks the IFD at offset in the given byte order and layout. size is
    // the stream size to check offsets against, or all ones for the
    // stream's own size.
    virtual bool ParseIFD(cFileIOTarget* stream, bool bigEndian, bool bigTiff, u64 offset, u64 size);
    // Reads the header at position 0 and walks the first IFD.
    virtual bool ParseHeader(cFileIOTarget* stream, u64 size);
    // Called once per entry. inlineData points at an 8-byte copy of the
    // value field when the value is stored there (valueOffset 0), else it
    // is null and valueOffset is where the value lies. The base fetches the
    // value and calls OnTag; an override ends by calling the base.
    virtual bool OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset);
    // The value handler; false stops the walk. The base accepts every tag.
    virtual bool OnTag(u32 tag, u32 type, const u8* data, i32 size);

    // The next-IFD offset of the last walk that read one, as the 32-bit
    // pseudo-entry carries it; NextIFDOffset64 keeps all of a BigTIFF one.
    u32 NextIFDOffset() const;
    u64 NextIFDOffset64() const { return nextIfdOffset64; }

    u32 GetErrorCode() const { return errorCode; }
    void SetErrorCode(u32 code) { errorCode = code; }
    const sRefusal& GetRefusal() const { return refusal; }
    // The stream position the walk last moved to.
    u64 GetPosition() const { return position; }
    bool IsBigEndian() const { return bigEndian != 0; }
    bool IsBigTiff() const { return bigTiff != 0; }
    u64 GetStreamSize() const { return streamSize; }
    cFileIOTarget* GetStream() const { return stream; }
    // The offset of the IFD whose entries are being handled.
    u64 GetIFDOffset() const { return ifdOffset; }

    // Values in the file's byte order; 0 for a null pointer. The rational
    // readers answer 0.0 for a zero denominator.
    u8 ReadByte(const u8* p) const;
    u16 ReadShort(const u8* p) const;
    i16 ReadSShort(const u8* p) const;
    u32 ReadLong(const u8* p) const;
    i32 ReadSLong(const u8* p) const;
    u64 ReadLong8(const u8* p) const;
    double ReadRational(const u8* p) const;
    double ReadSRational(const u8* p) const;

    // Arrays of size / element bytes elements (a remainder is dropped)
    // converted from the file's byte order into a freed and resized output;
    // when the allocation fails the output stays empty.
    void ToShortArray(const u8* data, i64 size, _typebuf<u16>* out) const;
    void ToSShortArray(const u8* data, i64 size, _typebuf<i16>* out) const;
    void ToLongArray(const u8* data, i64 size, _typebuf<u32>* out) const;
    void ToSLongArray(const u8* data, i64 size, _typebuf<i32>* out) const;
    void ToLong8Array(const u8* data, i64 size, _typebuf<u64>* out) const;
    void ToSLong8Array(const u8* data, i64 size, _typebuf<i64>* out) const;
    void ToRationalPairs(const u8* data, i64 size, _typebuf<sTiffRational>* out) const;
    void ToSRationalPairs(const u8* data, i64 size, _typebuf<sTiffSRational>* out) const;
    void ToRationalArray(const u8* data, i64 size, _typebuf<double>* out) const;
    void ToSRationalArray(const u8* data, i64 size, _typebuf<double>* out) const;

    // Typed getters: true when they accept the field type and size and
    // have written the output; false with the output untouched otherwise.
    bool GetByte(const sTiffTagValue& v, u8* out) const;
    bool GetBytes(const sTiffTagValue& v, _typebuf<u8>* out) const;
    bool GetAscii(const sTiffTagValue& v, _typebuf<u8>* out) const;
    bool GetString(const sTiffTagValue& v, _typebuf<char>* out) const;
    bool GetShort(const sTiffTagValue& v, u16* out) const;
    bool GetShortArray(const sTiffTagValue& v, _typebuf<u16>* out) const;
    bool GetLong(const sTiffTagValue& v, u32* out) const;
    bool GetLongArray(const sTiffTagValue& v, _typebuf<u32>* out) const;
    // SHORT, LONG and LONG8 values widened to 64 bits (BigTIFF offsets and
    // counts kept whole).
    bool GetLong8Array(const sTiffTagValue& v, _typebuf<u64>* out) const;
    bool GetSShort(const sTiffTagValue& v, i16* out) const;
    bool GetSShortArray(const sTiffTagValue& v, _typebuf<i16>* out) const;
    bool GetSLong(const sTiffTagValue& v, i32* out) const;
    bool GetSLongArray(const sTiffTagValue& v, _typebuf<i32>* out) const;
    bool GetRational(const sTiffTagValue& v, sTiffRational* out) const;
    bool GetSRational(const sTiffTagValue& v, sTiffSRational* out) const;
    bool GetRationalArray(const sTiffTagValue& v, _typebuf<sTiffRational>* out) const;
    bool GetSRationalArray(const sTiffTagValue& v, _typebuf<sTiffSRational>* out) const;
    bool GetDouble(const sTiffTagValue& v, double* out) const;
    bool GetDoubleArray(const sTiffTagValue& v, _typebuf<double>* out) const;

    // An Exif date ("YYYY:MM:DD", or with " hh:mm:ss") of length 10 or 19
    // into a timestamp; any character stands at the separator positions.
    static bool ParseExifDate(const char* text, i64 length, sDateTime* out);

protected:
    // Records a failure: the error code (when none is set yet, for
    // kTiffErrHandler) and its reason; answers false.
    bool Fail(u32 code, const char* text);
    // A handler's refusal of its entry with a reason; answers false, and
    // the walk records it as error 7 with that reason.
    bool RefuseTag(const char* text);
    // Reads an out-of-line value into the value buffer, as the base
    // OnEntry does; null with error 6 when it lies outside the stream or
    // cannot be read.
    const u8* FetchValue(u64 size, u64 valueOffset);
    // The start every header parse shares: the walk's state reset on the
    // stream, the stream's own size taken when size is ~0, then the first n
    // bytes read into h; the two texts are the refusals of a short file and
    // of a failed read.
    bool ReadOpening(cFileIOTarget* s, u64 size, u8* h, u32 n, const char* tooShort, const char* unreadable);

    u8 bigEndian;
    u8 bigTiff;
    _typebuf<u8> valueBuffer;
    u32 errorCode;
    u64 position;
    cFileIOTarget* stream;
    u64 streamSize;
    // As stored in the file (file byte order).
    u32 nextIfdOffset;
    u64 nextIfdOffset64;
    u64 ifdOffset;
    sRefusal refusal;
    // The reason a handler gave with RefuseTag for the entry in hand.
    const char* handlerReason;
};

#endif
