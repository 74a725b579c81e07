/*
 * Walks a text for PEM blocks and decodes one block per call. PemNext finds a BEGIN line, pairs it
 * with the END line of the same label, lets Collect strip the line breaks and hands the rest to
 * the base64 decoder. The caller's position is the only state between calls, so a reader repeats
 * the call until kPemNone.
 */
#include "pem.h"

#include "base/text/base64.h"

#include <string.h>

namespace {

const char kBegin[] = "-----BEGIN ";
const char kEnd[] = "-----END ";
const char kDashes[] = "-----";

const u8* Find(const u8* from, const u8* end, const char* text)
{
    const size_t n = strlen(text);
    while ((size_t)(end - from) >= n) {
        // The search length leaves out the last n - 1 bytes, so a hit has n bytes behind it and
        // the memcmp stays inside the data.
        const u8* hit = (const u8*)memchr(from, text[0], (size_t)(end - from) - n + 1);
        if (!hit)
            return 0;
        if (memcmp(hit, text, n) == 0)
            return hit;
        from = hit + 1;
    }
    return 0;
}

bool IsBase64(u8 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The base64 characters of a body without its line breaks; false for any
// other character or for padding that is not at the very end.
bool Collect(const u8* p, const u8* end, _typebuf<char>& text)
{
    // One byte more than the body, for the closing zero.
    if (!text.ResizeByteBuffer(end - p + 1))
        return false;
    i64 n = 0, pad = 0;
    for (; p < end; ++p) {
        const u8 c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++pad;
        } else if (!IsBase64(c) || pad) {
            return false;
        }
        text.data[n++] = (char)c;
    }
    text.data[n] = 0;
    // n counts the padding too: "QUI=" has n 4 and pad 1 and passes, "QUI" without its padding
    // does not.
    return n > 0 && n % 4 == 0 && pad <= 2;
}

} // namespace

i32 PemNext(const u8** at, const u8* end, const char* wanted, _typebuf<u8>& out, char* label, u32 labelSize)
{
    const u8* p = *at;
    while (p && p < end) {
        const u8* begin = Find(p, end, kBegin);
        if (!begin)
            break;
        const u8* name = begin + sizeof kBegin - 1;
        const u8* nameEnd = Find(name, end, kDashes);
        const u8* lineEnd = (const u8*)memchr(name, '\n', (size_t)(end - name));
        // The label must close on its own line; otherwise the search goes on just behind this
        // "-----BEGIN ".
        if (!nameEnd || (lineEnd && lineEnd < nameEnd)) {
            p = name;
            continue;
        }
        const u32 nameLength = (u32)(nameEnd - name);
        // The END line of the same label.
        const u8* close = nameEnd + 5;
        const u8* stop = 0;
        while ((close = Find(close, end, kEnd)) != 0) {
            const u8* n2 = close + sizeof kEnd - 1;
            // The dashes must follow the label at once, so "-----END CERTIFICATE REQUEST-----"
            // does not close a CERTIFICATE block.
            if ((u64)(end - n2) >= (u64)nameLength + 5 && memcmp(n2, name, nameLength) == 0 &&
                memcmp(n2 + nameLength, kDashes, 5) == 0) {
                stop = n2 + nameLength + 5;
                break;
            }
            close = n2;
        }
        if (!stop)
            break;
        p = stop;
        if (wanted && (strlen(wanted) != nameLength || memcmp(wanted, name, nameLength) != 0))
            continue;
        *at = stop;
        if (label && labelSize) {
            const u32 n = nameLength < labelSize - 1 ? nameLength : labelSize - 1;
            memcpy(label, name, n);
            label[n] = 0;
        }
        _typebuf<char> text;
        // *at has already moved, so a damaged block is not met again. A failed allocation in
        // Collect is reported as damage too.
        if (!Collect(nameEnd + 5, close, text) || !Base64Decode(text.data, -1, out, false))
            return kPemDamaged;
        return kPemBlock;
    }
    *at = end;
    return kPemNone;
}

bool PemLooksLike(const u8* data, u64 length)
{
    return data && Find(data, data + length, kBegin) != 0;
}
