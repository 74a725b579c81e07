// The update-archive targets share one round: the tar member check and
// the installer choice, as unpacking runs them before anything is
// extracted.
#ifndef KV_FUZZ_TARFUZZ_H
#define KV_FUZZ_TARFUZZ_H

#include "app/updateunpack.h"
#include "base/memiotarget.h"

inline void FuzzTarRound(const unsigned char* data, size_t size)
{
    cMemIOTarget archive(4096);
    if (size && archive.Write(data, (u32)size) != (u32)size)
        return;
    sTarMemberList members;
    sRefusal why;
    CheckTarMembers(&archive, members, why);
    ChooseInstaller(members);
}

#endif
