// Any bytes as a job journal: read back, and written again when they were
// accepted (the bytes written must read back the same).
#include "app/jobjournal.h"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cJobJournal journal;
    if (!journal.Parse(data, (i64)size))
        return 0;
    cGrowBytes bytes;
    if (!journal.Serialise(bytes))
        abort();
    cJobJournal again;
    if (!again.Parse(bytes.Data(), (i64)bytes.Length()) || again.kind != journal.kind || again.state != journal.state ||
        strcmp(again.codename.Get(), journal.codename.Get()))
        abort();
    return 0;
}
