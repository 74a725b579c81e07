// Recognising a picture by its content: the probe chain tries every
// format in a fixed order and creates the decoder of the first one that
// accepts the stream; the loading front ends build thumbnails and scaled
// pictures on it. A cException thrown inside a decoder ends that decoder's
// attempt as a refusal or a failed load.
#ifndef KV_PICTURES_PROBE_H
#define KV_PICTURES_PROBE_H

#include "pictbase.h"

// Status codes of the loading front ends.
enum {
    kPictLoadDone = 0,
    kPictLoadBadArguments = 1, // null stream or decoder, zero size, or a zero result size
    kPictLoadNoMemory = 2,     // allocating or rendering the destination failed
    kPictLoadNoFormat = 3,
    kPictLoadFailed = 4,
    kPictLoadNoPreview = 5, // no embedded preview and full decoding not allowed
};

// Why the chain refused a stream, in the thread's refusal (ThreadRefusal)
// after OpenPictByProbing and the loading front ends: the refusal of the
// first decoder that knew the format and refused it, or one of these.
enum : i32 {
    kPictProbeNoFormat = kPictNotThisFormat,
    kPictProbeNoMemory = 0x100,
    kPictProbeFailed,
    kPictProbeEmpty,
};

// One format of the chain: its id, its static probe (reads from the
// stream's current position; fills info when given) and the maker of a
// new decoder. A format whose decoder is not part of the program yet has
// no probe and refuses every stream. A probe that refuses records why in
// the thread's refusal (kPictNotThisFormat, or nothing, when the stream is
// not of its format).
struct sPictProbeEntry {
    i32 formatId;
    bool (*probe)(cFileIOTarget* stream, PictHeaderInfo* info);
    cPictBase* (*create)();
};

// The chain in the order it is tried.
const sPictProbeEntry* PictProbeTable(i32* count);

// Runs one entry: seek to 0, probe, create; without info also load.
cPictBase* PictRunProbeEntry(const sPictProbeEntry& entry, cFileIOTarget* stream, PictHeaderInfo* info);

// The decoder of the first format that accepts the stream, or null. With
// info the decoder has read nothing and info holds the header; without it
// the decoder comes back loaded. The caller deletes it.
cPictBase* OpenPictByProbing(cFileIOTarget* stream, PictHeaderInfo* info);

// A picture of at most maxWidth x maxHeight in dst from the decoder's
// embedded preview or, when allowed, from the full picture. info holds
// the header the decoder read from this stream.
i32 PictLoadPreview(cPictBase* decoder, PictHeaderInfo* info, cFileIOTarget* stream, cPictBase* dst, i64 maxWidth,
                    i64 maxHeight, bool allowFull, u32 background);

// Probes the stream and makes its thumbnail on a transparent white
// background.
i32 PictLoadThumbnail(cFileIOTarget* stream, cPictBase* dst, i64 maxWidth, i64 maxHeight, bool allowFull);

// Probes the stream and loads it into dst at its own size or reduced to
// fit width x height (0: the picture's own), never enlarged.
i32 PictLoadScaled(cFileIOTarget* stream, cPictBase* dst, i64 width, i64 height, u32 background);

// A decoder made on the heap, its memory zero-filled before construction;
// null when memory runs out.
template <class T>
cPictBase* NewPictDecoder()
{
    void* mem = ::operator new(sizeof(T), std::nothrow);
    if (!mem)
        return 0;
    memset(mem, 0, sizeof(T));
    return static_cast<cPictBase*>(new (mem) T());
}

#endif
