// Any bytes as a language pack container and as a bare language block.
#include "gui/lang/langpack.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    sStringStore container;
    LoadLangContainer(data, (u32)size, &container);
    sStringStore block;
    LoadLangBlock(data, (u32)size, &block);
    return 0;
}
