// The header maps of HTTP requests and responses: header values by the
// exact bytes of their names (case-sensitive, in the byte order of the
// names), and the check that keeps text out of a header line's framing.
#ifndef KV_NET_HTTPHEADERS_H
#define KV_NET_HTTPHEADERS_H

#include "base/avltree.h"
#include "base/buffers"

struct sHttpHeaderTag : sAvlTag<_guardchar<char>> {};
typedef _avltree<cPackedKey, sHttpHeaderTag> tHttpHeaderMap;

// True when the text can stand inside one header line: no carriage
// return, line feed (or zero byte within length; -1: up to the terminator).
bool HttpHeaderTextIsSafe(const char* text, i64 length = -1);

// The name of a map entry as zero-terminated text.
void HttpHeaderName(const tHttpHeaderMap::Node* node, _guardchar<char>& out);

#endif
