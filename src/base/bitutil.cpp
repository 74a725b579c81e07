#include "bitutil.h"

static int HexDigitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

int HexPairToByte(const char* text)
{
    if (!text)
        return -1;
    int hi = HexDigitValue((unsigned char)text[0]);
    if (hi < 0)
        return -1;
    int lo = HexDigitValue((unsigned char)text[1]);
    if (lo < 0)
        return -1;
    return hi * 16 + lo;
}

int HexPairToByteW(const wchar16* text)
{
    if (!text)
        return -1;
    int hi = HexDigitValue(text[0]);
    if (hi < 0)
        return -1;
    int lo = HexDigitValue(text[1]);
    if (lo < 0)
        return -1;
    return hi * 16 + lo;
}
