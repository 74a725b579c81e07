// Any bytes as DER, walked element by element as kvtool der walks it, and
// as a PEM bundle: every block decoded and walked, and the whole loaded as
// a trust store.
#include "net/cert/der.h"
#include "net/cert/pem.h"
#include "net/cert/truststore.h"

namespace {

struct sBounds {
    const u8* begin;
    const u8* end;
};

void Check(void* context, const sDerElement& e, u32 depth, u32 offset)
{
    // Every element reported lies inside what was walked.
    const sBounds* b = (const sBounds*)context;
    if (depth >= kDerMaxDepth || e.header != b->begin + offset || e.End() > b->end)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    sBounds whole = {data, data + size};
    u32 bad = 0;
    if (!DerWalk(data, (u32)size, Check, &whole, &bad) && bad >= size)
        __builtin_trap();
    const u8* at = data;
    _typebuf<u8> block;
    char label[40];
    while (PemNext(&at, data + size, 0, block, label, sizeof label) != kPemNone) {
        sBounds inner = {block.data, block.data + block.count};
        DerWalk(block.data, (u32)block.count, Check, &inner, &bad);
    }
    cTrustStore store;
    store.LoadPem(data, size);
    for (i64 i = 0; i < store.Count(); ++i)
        store.FindExact(store.Anchor(i).der.data, store.Anchor(i).der.length);
    return 0;
}
