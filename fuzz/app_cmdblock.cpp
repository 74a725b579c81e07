// An armed command block and the program file it lies in: the first 8192
// bytes of the input are the block (zeros where the input is shorter), the
// rest is the file, which is searched for a blank block, resolved for its
// package and cleaned through the block's patch records.
#include "app/commandblock.h"
#include "base/byteorder.h"
#include "base/memiotarget.h"
#include "fuzzutil.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    unsigned char block[kCommandBlockSize];
    memset(block, 0, sizeof block);
    const size_t head = size < sizeof block ? size : sizeof block;
    memcpy(block, data, head);
    const std::string program = FuzzWriteFile("program", data + head, size - head);

    _guardchar<char> package;
    u32 offset = 0;
    ResolveCommandBlockOf(block, program.c_str(), package, offset);

    cMemIOTarget file;
    if (file.SetData(data + head, (i64)(size - head)))
        FindCommandBlock(&file);

    cMemIOTarget clean;
    if (WriteCleanCopyOf(block, program.c_str(), &clean) && block[0] != kCmdModeBlank &&
        clean.GetSize() != (i64)LoadLE32(block + kCmdCleanSizeField))
        abort(); // a clean copy always has the clean size
    return 0;
}
