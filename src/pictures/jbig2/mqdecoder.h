// MQDecoder: the adaptive binary arithmetic decoder (the MQ coder) of
// bi-level region data. It takes its data in groups of four bytes from a
// stream; a short group is padded with 0x00 and once the stream is
// exhausted every further byte is 0x00. A context is one byte: its
// probability state (0 to 46) in the low 7 bits and its more probable
// symbol (MPS) in bit 7.
#ifndef KV_PICTURES_JBIG2_MQDECODER_H
#define KV_PICTURES_JBIG2_MQDECODER_H

#include "base/fileiotarget.h"
#include "pictures/mqstates.h"

// One probability state: its Qe and the changes that a decision in it
// XORs into the context byte. Each change holds the state index XOR the
// next one; the LPS change carries the state's MPS switch in bit 7, so one
// XOR gives the new index and, where the state switches, the flipped MPS.
struct sMQState {
    u16 qe;
    u8 mpsChange;
    u8 lpsChange;
};

enum : u32 {
    kMQGroupSize = 4,
};

struct sMQStateTable {
    sMQState s[kMQStateCount];
};

extern const sMQStateTable kMQStateTable;

struct MQDecoder {
    u32 c;     // code register
    u32 a;     // interval register
    u32 ct;    // bits left before the next byte is taken in
    u32 group; // the current group of data bytes, the current byte in the top 8 bits
    u32 left;  // bytes of the group not yet dropped, the current one included
    cFileIOTarget* stream;
};

// Reads the first group from the stream's current position and starts the
// decoder; false when the stream holds no byte there.
bool MQDecoderInit(MQDecoder* d, cFileIOTarget* stream);
// Takes the next byte into the code register: 0, or -1 when the data ends
// inside a 0xFF byte pair.
int MQDecoderByteIn(MQDecoder* d);

// MQDecode on registers that the caller holds in variables of its own: a
// loop that decides many bits keeps them out of memory, where every store
// to a context byte (which may alias anything) would make the compiler
// reload them. The decoder's own a, c and ct are not kept up to date;
// the caller hands them back when it is done.
inline int MQDecodeRegs(MQDecoder* d, u32& a, u32& c, u32& ct, u8* cx)
{
    const u32 index = *cx & 0x7F, mps = *cx >> 7;
    if (index >= kMQStateCount)
        return -1;
    const sMQState& s = kMQStateTable.s[index];
    const u32 qe = s.qe;
    a -= qe;
    u32 bit;
    if ((c >> 16) >= qe) {
        c -= qe << 16;
        if (a & 0x8000)
            return (int)mps;
        // The MPS exchange.
        if (a < qe) {
            bit = 1 - mps;
            *cx ^= s.lpsChange;
        } else {
            bit = mps;
            *cx ^= s.mpsChange;
        }
    } else {
        // The LPS exchange.
        if (a < qe) {
            bit = mps;
            *cx ^= s.mpsChange;
        } else {
            bit = 1 - mps;
            *cx ^= s.lpsChange;
        }
        a = qe;
    }
    // RENORMD.
    do {
        if (ct == 0) {
            d->c = c;
            if (MQDecoderByteIn(d) < 0)
                return -1;
            c = d->c;
            ct = d->ct;
        }
        a <<= 1;
        c <<= 1;
        ct -= 1;
    } while (a < 0x8000);
    return (int)bit;
}

// Doubles the interval until it is at least 0x8000 again, taking in a byte
// whenever the bit counter runs out; 0 or -1.
inline int MQDecoderRenorm(MQDecoder* d)
{
    do {
        if (d->ct == 0 && MQDecoderByteIn(d) < 0)
            return -1;
        d->a <<= 1;
        d->c <<= 1;
        d->ct -= 1;
    } while (d->a < 0x8000);
    return 0;
}

// Decodes one decision in the context *cx and updates the context; the
// bit, or -1 for a state index above 46 or data ending inside a 0xFF pair.
inline int MQDecode(MQDecoder* d, u8* cx)
{
    u32 a = d->a, c = d->c, ct = d->ct;
    const int bit = MQDecodeRegs(d, a, c, ct, cx);
    d->a = a;
    d->c = c;
    d->ct = ct;
    return bit;
}

#endif
