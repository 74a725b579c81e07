// DER, the encoding of certificates and keys, read strictly: definite,
// minimally encoded lengths of at most four bytes, one-byte identifiers,
// each element inside its parent, nesting bounded. Everything read here is
// outside input; nothing is read past the end of what the caller handed in.
#ifndef KV_NET_CERT_DER_H
#define KV_NET_CERT_DER_H

#include "base/types.h"

enum {
    // Constructed elements inside one another, the outermost at depth 0.
    kDerMaxDepth = 32,
    // Bytes of a long-form length (a length must fit in 32 bits).
    kDerMaxLengthBytes = 4,
};

// Identifier bytes the certificate code reads.
enum : u8 {
    kDerBoolean = 0x01,
    kDerInteger = 0x02,
    kDerBitString = 0x03,
    kDerOctetString = 0x04,
    kDerNull = 0x05,
    kDerOid = 0x06,
    kDerUtf8String = 0x0c,
    kDerPrintableString = 0x13,
    kDerTeletexString = 0x14,
    kDerIA5String = 0x16,
    kDerUtcTime = 0x17,
    kDerGeneralizedTime = 0x18,
    kDerUniversalString = 0x1c,
    kDerBmpString = 0x1e,
    kDerSequence = 0x30,
    kDerSet = 0x31,
    kDerConstructed = 0x20,
    kDerContext = 0x80,
};

// [n] of a context-specific tag, primitive or constructed.
inline u8 DerContextTag(u32 n, bool constructed)
{
    return (u8)(kDerContext | (constructed ? kDerConstructed : 0) | n);
}

struct sDerElement {
    u8 tag = 0;
    const u8* header = 0; // the identifier byte
    const u8* content = 0;
    u32 length = 0; // of the content
    u32 headerLength = 0;

    bool Constructed() const { return (tag & kDerConstructed) != 0; }
    const u8* End() const { return content + length; }
    u32 WholeLength() const { return headerLength + length; }
};

// Reads the element at p, which must end at or before end. False for a
// header that is not DER (high tag numbers, indefinite or non-minimal
// lengths, lengths above 32 bits) or content past end.
bool DerReadElement(const u8* p, const u8* end, sDerElement* out);

// A cursor over a run of elements: the whole of an input or the content of
// a constructed element. A malformed element stops it for good.
class cDerReader {
public:
    cDerReader(const u8* data, u32 length) : at(data), end(data + length), failed(false) {}
    explicit cDerReader(const sDerElement& parent) : at(parent.content), end(parent.End()), failed(false) {}

    bool AtEnd() const { return at == end; }
    bool Failed() const { return failed; }
    const u8* Position() const { return at; }

    // The next element, whatever its tag.
    bool Next(sDerElement* out);
    // The next element, which must have the tag.
    bool Expect(u8 tag, sDerElement* out);
    // The next element when it has the tag (present set, cursor moved);
    // otherwise present cleared and the cursor where it was. False only for
    // a malformed element.
    bool Optional(u8 tag, sDerElement* out, bool* present);

private:
    const u8* at;
    const u8* end;
    bool failed;
};

// The content of a DER INTEGER that must be non-negative, without its sign
// byte (a zero value gives length 0). False for a negative or non-minimal
// encoding or an empty content.
bool DerUnsignedInteger(const sDerElement& e, const u8** magnitude, u32* length);
// A non-negative INTEGER up to maxValue.
bool DerSmallInteger(const sDerElement& e, i64 maxValue, i64* value);
// BOOLEAN: one byte, 0x00 or 0xFF.
bool DerBooleanValue(const sDerElement& e, bool* value);
// BIT STRING with its unused-bit count (0 to 7; 0 when empty, and unused
// bits zero); bits point after that count byte.
bool DerBitStringValue(const sDerElement& e, const u8** bits, u32* length, u32* unusedBits);
// An OBJECT IDENTIFIER whose sub-identifiers are minimally encoded and
// whose last byte ends one.
bool DerOidValid(const sDerElement& e);
// The OID element's content equals an encoded OID.
bool DerOidIs(const sDerElement& e, const u8* oid, u32 length);
// Dotted decimal text of an OID's content ("1.2.840.113549.1.1.11"),
// zero-terminated; false when it does not fit or an arc exceeds 64 bits.
bool DerOidText(const u8* content, u32 length, char* out, u32 size);

// Walks every element of data in order, entering constructed ones: the
// callback gets each element with its depth. Top-level elements follow one
// another to the end of data. False at the first element that is not DER,
// lies outside its parent or lies deeper than kDerMaxDepth, with
// *badOffset its offset from data (the walk has reported the elements
// before it).
typedef void (*tDerWalkFn)(void* context, const sDerElement& e, u32 depth, u32 offset);
bool DerWalk(const u8* data, u32 length, tDerWalkFn fn, void* context, u32* badOffset);

#endif
