// sRefusal: why a reader of outside input refused it. Readers keep their
// usual results (flags, counts, status codes) and record beside them a
// code from the reader's own small enum (0 means no refusal) and a short
// English text naming what was wrong ("IDAT data ends before the last
// row"). A reader object holds its last refusal; readers without an object
// record theirs in the calling thread's refusal.
#ifndef KV_BASE_REFUSAL_H
#define KV_BASE_REFUSAL_H

#include "base/types.h"

struct sRefusal {
    i32 code = 0;
    const char* text = 0;

    // Records a refusal; the answer is false so that a refusal site reads
    // "return refusal.Set(kPngCut, "...")" where the result is a flag.
    bool Set(i32 c, const char* t)
    {
        code = c;
        text = t;
        return false;
    }
    void Clear()
    {
        code = 0;
        text = 0;
    }
    bool Refused() const { return code != 0; }
    // The text, or "" while nothing was refused.
    const char* Text() const { return text ? text : ""; }
};

// The refusal of the calling thread, for readers that are plain functions.
sRefusal& ThreadRefusal();

// Records a refusal in the calling thread's refusal; answers false.
inline bool RefuseInThread(i32 code, const char* text)
{
    return ThreadRefusal().Set(code, text);
}

#endif
