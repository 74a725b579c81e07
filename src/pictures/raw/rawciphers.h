// The constants of the ciphers two camera makers apply to parts of their
// raw files: the tables and counter of Nikon's colour-balance keystream
// and the step of Sony's SR2 pad. The values are fixed by the formats.
#ifndef KV_PICTURES_RAW_RAWCIPHERS_H
#define KV_PICTURES_RAW_RAWCIPHERS_H

#include "base/types.h"

#include "rawciphers.inc"

#endif
