// Any bytes as a section file of the configuration store, read through the
// store and its values looked at.
#include "base/uxappconfig.h"
#include "fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string path = FuzzWriteFile("section", data, size);
    cUXAppConfig store;
    sConfigNode top;
    if (store.LoadConfigSection(path.c_str(), top)) {
        i64 length = 0;
        for (sConfigNode::tChildren::Node* n = top.children.First(); n; n = sConfigNode::tChildren::Next(n))
            length += n->value.valueLength;
        (void)length;
    }
    return 0;
}
