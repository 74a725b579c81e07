// Any bytes as the body of an update-check reply.
#include "app/updatecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    u64 version = 0;
    _guardchar<char> download, info, notes;
    ReadUpdateReply(data, (i64)size, version, download, info, notes);
    return 0;
}
