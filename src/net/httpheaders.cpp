/*
 * Screens text for bytes that would break a header line, and turns a map entry's packed key back
 * into text.
 */
#include "httpheaders.h"

bool HttpHeaderTextIsSafe(const char* text, i64 length)
{
    // Null passes, so SetHeader can use it for removal.
    if (!text)
        return true;
    for (i64 i = 0; length < 0 ? text[i] != 0 : i < length; ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n' || c == 0)
            return false;
    }
    return true;
}

void HttpHeaderName(const tHttpHeaderMap::Node* node, _guardchar<char>& out)
{
    out.Free();
    if (!node)
        return;
    _typebuf<u8> bytes;
    node->key.ToBytes(bytes);
    out.AssignN(bytes.data ? (const char*)bytes.data : "", (u64)node->key.TextLength());
}
