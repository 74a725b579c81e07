// Any bytes as a downloaded update archive: the tar member check and the
// installer choice, as unpacking runs them before anything is extracted.
#include "app/updateunpack.h"
#include "base/memiotarget.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    cMemIOTarget archive(4096);
    if (size && archive.Write(data, (u32)size) != (u32)size)
        return 0;
    sTarMemberList members;
    sRefusal why;
    CheckTarMembers(&archive, members, why);
    ChooseInstaller(members);
    return 0;
}
