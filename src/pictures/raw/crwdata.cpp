// The compressed sensor data of CRW files: for every block of 64 samples a
// first value and a run-length list of later values, each coded with one
// of two canonical Huffman codes (three variants of each), summed per
// column parity from 512 at the start of every row; optionally preceded by
// a block of two low bits per sample.
#include "crw.h"

#include <string.h>

namespace {

// Counts of codes of lengths 1 to 16, then the symbols in code order.
const u8 kFirstCodes[3][16 + 13] = {
    {0, 1,    4,    2,    3,    1,    2,    0,    0,    0,    0,    0,    0,    0,   0,
     0, 0x04, 0x03, 0x05, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x00, 0x0A, 0x0B, 0xFF},
    {0, 2,    2,    3,    1,    1,    1,    1,    2,    0,    0,    0,    0,    0,   0,
     0, 0x03, 0x02, 0x04, 0x01, 0x05, 0x00, 0x06, 0x07, 0x09, 0x08, 0x0A, 0x0B, 0xFF},
    {0, 0,    6,    3,    1,    1,    2,    0,    0,    0,    0,    0,    0,    0,   0,
     0, 0x06, 0x05, 0x07, 0x04, 0x08, 0x03, 0x09, 0x02, 0x00, 0x0A, 0x01, 0x0B, 0xFF},
};

const u8 kLaterCodes[3][16 + 164] = {
    {0,    2,    2,    2,    1,    4,    2,    1,    2,    5,    1,    1,    0,    0,    0,    139,  0x03, 0x04,
     0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13, 0x11, 0x14, 0x09, 0x15, 0x22, 0x00, 0x21, 0x16, 0x0A, 0xF0,
     0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25, 0x41, 0x34, 0x42, 0x35, 0x51, 0x36, 0x37, 0x38, 0x29,
     0x79, 0x26, 0x1A, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55, 0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xF9,
     0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xB7, 0x53, 0xD7, 0x74, 0xB6, 0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91,
     0xFA, 0xB8, 0x68, 0xB5, 0xB9, 0xD6, 0xF7, 0xD8, 0x67, 0x46, 0x45, 0x94, 0x89, 0xF8, 0x81, 0xD5, 0xF6, 0xB4,
     0x88, 0xB1, 0x2A, 0x44, 0x72, 0xD9, 0x87, 0x66, 0xD4, 0xF5, 0x3A, 0xA7, 0x73, 0xA9, 0xA8, 0x86, 0x62, 0xC7,
     0x65, 0xC8, 0xC9, 0xA1, 0xF4, 0xD1, 0xE9, 0x5A, 0x92, 0x85, 0xA6, 0xE7, 0x93, 0xE8, 0xC1, 0xC6, 0x7A, 0x64,
     0xE1, 0x4A, 0x6A, 0xE6, 0xB3, 0xF1, 0xD3, 0xA5, 0x8A, 0xB2, 0x9A, 0xBA, 0x84, 0xA4, 0x63, 0xE5, 0xC5, 0xF3,
     0xD2, 0xC4, 0x82, 0xAA, 0xDA, 0xE4, 0xF2, 0xCA, 0x83, 0xA3, 0xA2, 0xC3, 0xEA, 0xC2, 0xE2, 0xE3, 0xFF, 0xFF},
    {0,    2,    2,    1,    4,    1,    4,    1,    3,    3,    1,    0,    0,    0,    0,    140,  0x02, 0x03,
     0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07, 0x08, 0x14, 0x22, 0x09, 0x21, 0x00, 0x23, 0x15, 0x31, 0x32,
     0x0A, 0x16, 0xF0, 0x24, 0x33, 0x41, 0x42, 0x19, 0x17, 0x25, 0x18, 0x51, 0x34, 0x43, 0x52, 0x29, 0x35, 0x61,
     0x39, 0x71, 0x62, 0x36, 0x53, 0x26, 0x38, 0x1A, 0x37, 0x81, 0x27, 0x91, 0x79, 0x55, 0x45, 0x28, 0x72, 0x59,
     0xA1, 0xB1, 0x44, 0x69, 0x54, 0x58, 0xD1, 0xFA, 0x57, 0xE1, 0xF1, 0xB9, 0x49, 0x47, 0x63, 0x6A, 0xF9, 0x56,
     0x46, 0xA8, 0x2A, 0x4A, 0x78, 0x99, 0x3A, 0x75, 0x74, 0x86, 0x65, 0xC1, 0x76, 0xB6, 0x96, 0xD6, 0x89, 0x85,
     0xC9, 0xF5, 0x95, 0xB4, 0xC7, 0xF7, 0x8A, 0x97, 0xB8, 0x73, 0xB7, 0xD8, 0xD9, 0x87, 0xA7, 0x7A, 0x48, 0x82,
     0x84, 0xEA, 0xF4, 0xA6, 0xC5, 0x5A, 0x94, 0xA4, 0xC6, 0x92, 0xC3, 0x68, 0xB5, 0xC8, 0xE4, 0xE5, 0xE6, 0xE9,
     0xA2, 0xA3, 0xE3, 0xC2, 0x66, 0x67, 0x93, 0xAA, 0xD4, 0xD5, 0xE7, 0xF8, 0x88, 0x9A, 0xD7, 0x77, 0xC4, 0x64,
     0xE2, 0x98, 0xA5, 0xCA, 0xDA, 0xE8, 0xF3, 0xF6, 0xA9, 0xB2, 0xB3, 0xF2, 0xD2, 0x83, 0xBA, 0xD3, 0xFF, 0xFF},
    {0,    0,    6,    2,    1,    3,    3,    2,    5,    1,    2,    2,    8,    10,   0,    117,  0x04, 0x05,
     0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12, 0x13, 0x14, 0x11, 0x15, 0x0A, 0x16, 0x17, 0xF0, 0x00, 0x22,
     0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33, 0x38, 0x37, 0x34, 0x35, 0x36, 0x39, 0x79, 0x57, 0x58,
     0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29, 0x77, 0x26, 0x42, 0x76, 0x99, 0x1A, 0x55, 0x98, 0x97, 0xF9, 0x48,
     0x54, 0x96, 0x89, 0x47, 0xB7, 0x49, 0xFA, 0x75, 0x68, 0xB6, 0x67, 0x69, 0xB9, 0xB8, 0xD8, 0x52, 0xD7, 0x88,
     0xB5, 0x74, 0x51, 0x46, 0xD9, 0xF8, 0x3A, 0xD6, 0x87, 0x45, 0x7A, 0x95, 0xD5, 0xF6, 0x86, 0xB4, 0xA9, 0x94,
     0x53, 0x2A, 0xA8, 0x43, 0xF5, 0xF7, 0xD4, 0x66, 0xA7, 0x5A, 0x44, 0x8A, 0xC9, 0xE8, 0xC8, 0xE7, 0x9A, 0x6A,
     0x73, 0x4A, 0x61, 0xC7, 0xF4, 0xC6, 0x65, 0xE9, 0x72, 0xE6, 0x71, 0x91, 0x93, 0xA6, 0xDA, 0x92, 0x85, 0x62,
     0xF3, 0xC5, 0xB2, 0xA4, 0x84, 0xBA, 0x64, 0xA5, 0xB3, 0xD2, 0x81, 0xE5, 0xD3, 0xAA, 0xC4, 0xCA, 0xF2, 0xB1,
     0xE4, 0xD1, 0x83, 0x63, 0xEA, 0xC3, 0xE2, 0x82, 0xF1, 0xA3, 0xC2, 0xA1, 0xC1, 0xE3, 0xA2, 0xE1, 0xFF, 0xFF},
};

struct sCRWHuffNode {
    sCRWHuffNode* left;
    sCRWHuffNode* right;
    u8 symbol;
};

// A decoding tree in its pool, and the table made from it: for every
// 16-bit continuation of the stream the symbol its path leads to and the
// bits it takes (the same walk the tree makes, a bit at a time).
struct sCRWTree {
    sCRWHuffNode* pool;
    u32 poolSize;
    u32 used;
    _typebuf<u16> lookup;
};

// A Huffman table as it is written down: its symbols in order, with their code lengths.
struct sCRWSpec {
    const u8* symbols;
    u8 lengths[256];
    u32 count;
};

void SpecOf(const u8* table, sCRWSpec* spec)
{
    spec->symbols = table + 16;
    spec->count = 0;
    for (u32 length = 1; length <= 16; ++length)
        for (u32 i = 0; i < table[length - 1]; ++i)
            spec->lengths[spec->count++] = (u8)length;
}

// Depth first, left before right: a node becomes the leaf of the next
// symbol once its depth reaches that symbol's code length, else it gets
// two children. Nodes left when every symbol has its leaf stay leaves of
// symbol 0. False when the pool runs out.
bool BuildHuffmanTree(sCRWTree* tree, sCRWHuffNode* node, const sCRWSpec& spec, u32 depth, u32* next)
{
    if (*next >= spec.count)
        return true;
    if (spec.lengths[*next] <= depth) {
        node->symbol = spec.symbols[(*next)++];
        return true;
    }
    if (tree->used + 2 > tree->poolSize)
        return false;
    node->left = &tree->pool[tree->used++];
    node->right = &tree->pool[tree->used++];
    return BuildHuffmanTree(tree, node->left, spec, depth + 1, next) &&
           BuildHuffmanTree(tree, node->right, spec, depth + 1, next);
}

// Entries hold the symbol in the low byte and the bits taken above it.
void FillLookup(u16* lookup, const sCRWHuffNode* node, u32 depth, u32 prefix)
{
    if (!node->left || depth >= 16) {
        const u32 span = 1u << (16 - depth);
        const u16 entry = (u16)(node->symbol | depth << 8);
        for (u32 i = 0; i < span; ++i)
            lookup[(prefix << (16 - depth)) + i] = entry;
        return;
    }
    FillLookup(lookup, node->left, depth + 1, prefix << 1);
    FillLookup(lookup, node->right, depth + 1, prefix << 1 | 1);
}

bool MakeTree(sCRWTree* tree, sCRWHuffNode* pool, u32 poolSize, const u8* table)
{
    memset(pool, 0, poolSize * sizeof(sCRWHuffNode));
    tree->pool = pool;
    tree->poolSize = poolSize;
    tree->used = 1;
    sCRWSpec spec;
    SpecOf(table, &spec);
    u32 next = 0;
    if (!BuildHuffmanTree(tree, &pool[0], spec, 0, &next) || !tree->lookup.ResizeByteBuffer(65536))
        return false;
    FillLookup(tree->lookup.data, &pool[0], 0, 0);
    return true;
}

// Bits taken from the most significant valid end, refilled from a buffer
// of the stream; a 0xFF byte is followed by a byte that is dropped.
struct sCRWBitReader {
    cFileIOTarget* stream;
    u64 bits;
    u32 valid;
    u8* buffer;
    u32 capacity;
    u32 at;
    u32 end;
    bool ended;

    bool NextByte(u32* b)
    {
        if (at == end) {
            if (ended)
                return false;
            end = stream->Read(buffer, capacity);
            at = 0;
            if (!end) {
                ended = true;
                return false;
            }
        }
        *b = buffer[at++];
        return true;
    }

    void FillBits()
    {
        while (valid <= 56) {
            u32 b, dropped;
            if (!NextByte(&b))
                return;
            if (b == 0xFF && !NextByte(&dropped))
                return;
            bits = bits << 8 | b;
            valid += 8;
        }
    }

    // n from 1 to 16; false when the stream gave fewer bits.
    bool GetBits(u32 n, u32* value)
    {
        if (valid < n)
            return false;
        *value = (u32)(bits >> (valid - n)) & ((1u << n) - 1);
        valid -= n;
        FillBits();
        return true;
    }

    bool Decode(const sCRWTree& tree, u32* symbol)
    {
        const u32 peek = valid >= 16 ? (u32)(bits >> (valid - 16)) & 0xFFFF : (u32)(bits << (16 - valid)) & 0xFFFF;
        const u16 entry = tree.lookup.data[peek];
        const u32 taken = entry >> 8;
        if (taken > valid)
            return false;
        valid -= taken;
        *symbol = entry & 0xFF;
        FillBits();
        return true;
    }
};

const u32 kCrwReadChunk = 1 << 16;

} // namespace

bool cPictCRW::DecompressRaw(cFileIOTarget* s, u16* out, i64 count, u32 rowLength, u32 tableNumber)
{
    if (count <= 0)
        return true;
    if (!s || !out || !rowLength)
        return false;
    _typebuf<u8> low;
    const i64 lowBytes = lowBits ? count / 4 : 0;
    if (lowBytes) {
        if (!low.ResizeByteBuffer(lowBytes))
            return false;
        // Bytes that do not arrive stay 0.
        for (i64 done = 0; done < lowBytes;) {
            const u32 want = lowBytes - done > kCrwReadChunk ? kCrwReadChunk : (u32)(lowBytes - done);
            const u32 got = s->Read(low.data + done, want);
            if (!got)
                break;
            done += got;
        }
    }
    const u32 v = tableNumber <= 2 ? tableNumber : 2;
    sCRWHuffNode firstPool[kCrwFirstTreeNodes], laterPool[kCrwLaterTreeNodes];
    sCRWTree first, later;
    if (!MakeTree(&first, firstPool, kCrwFirstTreeNodes, kFirstCodes[v]) ||
        !MakeTree(&later, laterPool, kCrwLaterTreeNodes, kLaterCodes[v]))
        return false;
    _typebuf<u8> buffer;
    if (!buffer.ResizeByteBuffer(kCrwReadChunk))
        return false;
    sCRWBitReader br = {s, 0, 0, buffer.data, kCrwReadChunk, 0, 0, false};
    br.FillBits();

    i32 carry = 0;
    i32 base[2] = {(i32)kCrwSampleBase, (i32)kCrwSampleBase};
    i32 diff[kCrwBlockSamples];
    for (i64 b = 0; b < count; b += kCrwBlockSamples) {
        memset(diff, 0, sizeof(diff));
        const sCRWTree* tree = &first;
        for (u32 i = 0;;) {
            u32 sym;
            if (!br.Decode(*tree, &sym))
                return false;
            if (sym == 0) {
                if (i)
                    break;
                i = 1;
                tree = &later;
                continue;
            }
            if (sym == 0xFF) {
                ++i;
                tree = &later;
                if (i > 63)
                    break;
                continue;
            }
            i += sym >> 4;
            const u32 length = sym & 15;
            if (length) {
                u32 x;
                if (!br.GetBits(length, &x))
                    return false;
                i32 value = (i32)x;
                if (!(x >> (length - 1)))
                    value = (i32)x + 1 - (1 << length);
                if (i < kCrwBlockSamples)
                    diff[i] = value;
            }
            ++i;
            tree = &later;
            if (i > 63)
                break;
        }
        diff[0] += carry;
        carry = diff[0];
        for (u32 j = 0; j < kCrwBlockSamples; ++j) {
            const i64 k = b + j;
            if (k >= count)
                break;
            if (k % rowLength == 0)
                base[0] = base[1] = (i32)kCrwSampleBase;
            base[j & 1] += diff[j];
            out[k] = (u16)base[j & 1];
        }
        if (lowBits)
            for (u32 j = 0; j < kCrwBlockSamples && b + j < count; ++j) {
                const i64 k = b + j;
                const u32 byte = k / 4 < lowBytes ? low.data[k / 4] : 0;
                out[k] = (u16)(out[k] * 4 + ((byte >> (2 * (k & 3))) & 3));
            }
    }
    return true;
}
