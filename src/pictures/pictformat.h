// Picture format ids: what a decoder answers from GetFormatId. The format
// of a picture is always decided by its content; these ids name the
// decoder that accepted it.
#ifndef KV_PICTURES_PICTFORMAT_H
#define KV_PICTURES_PICTFORMAT_H

#include "base/types.h"

enum PictFormatId {
    kPictFormatNone = 0, // the base, placeholders, the JPEG 2000 base
    kPictFormatJPEG = 1,
    kPictFormatTIFF = 2,
    kPictFormatPNG = 3,
    kPictFormatNEF = 4,
    kPictFormatDIB = 5,
    kPictFormatBMP = 6,
    kPictFormatICO = 7,
    kPictFormatJP2 = 8,
    kPictFormatJ2K = 9,
    kPictFormatCR2 = 10,
    kPictFormatGIF = 11,
    kPictFormatICNS = 12,
    kPictFormatCRW = 14,
    kPictFormatDNG = 15,
    kPictFormatMOS = 16,
    kPictFormatTIFF_EP = 17,
    kPictFormat3FR = 18,
    kPictFormatRAF = 19,
    kPictFormatRWL = 21,
    kPictFormatIIQ = 22,
    kPictFormatSRW = 23,
    kPictFormatPEF = 24,
    kPictFormatARW = 25,
    kPictFormatMRW = 26,
    kPictFormatORF = 27,
    kPictFormatX3F = 28,
    kPictFormatTGA = 29,
    kPictFormatPPM = 30,
    kPictFormatPCX = 31,
    kPictFormatDICOM = 32,
    kPictFormatDICOMLegacy = 33,
    kPictFormatXPM = 34,
    kPictFormatJBIG2 = 36,
    kPictFormatCR3 = 40,
};

#endif
