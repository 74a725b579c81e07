// kvtool props: the file-object properties of a file, as the
// installed-software form reads a package's icon file: opened only when it
// is a regular file, described by the object CreateFileObjectProps makes,
// with its thumbnail or program icon optionally fitted into bounds.
#include "command.h"
#include "escape.h"
#include "pam.h"

#include "base/fileio.h"
#include "pictures/fileobjectprops.h"
#include "pictures/winexeprops.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Replaces a null string, which must not be handed to printf for %s.
const char* OrDash(const char* s)
{
    return s ? s : "-";
}

// Accepts -1 to 4294967295 and leaves out untouched on failure. An empty string needs its own test
// because strtoll ends at its terminator, just as after a complete number.
bool ParseBound(const std::string& s, u32& out)
{
    char* end = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    if (s.empty() || *end || v < -1 || v > 0xFFFFFFFFLL)
        return false;
    // -1 wraps to 0xFFFFFFFF here, the same value as the upper limit.
    out = (u32)v;
    return true;
}

// The int, double, image and timestamp pointers are used without a null check, so call this for
// ids that HasProperty confirms, as RunProps does.
void PrintValue(cFileObjectProps* props, i32 id)
{
    switch (cFileObjectProps::GetPropertyType((u32)id)) {
    case kFileValueInt:
        printf("id %d: %d\n", id, *props->GetInt(id));
        break;
    case kFileValueDouble:
        // 17 significant digits are enough to read back the same double.
        printf("id %d: %.17g\n", id, *props->GetDouble(id));
        break;
    case kFileValueString:
        // A string can be null even here; the id is then printed without a value.
        if (const char* s = props->GetString(id))
            printf("id %d: %s\n", id, kvEscaped(s).c_str());
        else
            printf("id %d:\n", id);
        break;
    case kFileValueImage: {
        cPictBase* p = props->GetImage(id);
        printf("id %d: %lldx%lld\n", id, (long long)p->GetWidth(), (long long)p->GetHeight());
        break;
    }
    case kFileValueTimestamp: {
        const sDateTime* t = props->GetTimestamp(id);
        printf("id %d: %04u-%02u-%02u %02u:%02u:%02u\n", id, t->year, t->month, t->day, t->hour, t->minute, t->second);
        break;
    }
    default:
        break;
    }
}

int RunProps(const std::vector<std::string>& args)
{
    if (args.size() != 1 && args.size() != 4)
        return kvUsage("props");
    u32 w = 0, h = 0;
    const bool bounded = args.size() == 4;
    if (bounded && (!ParseBound(args[1], w) || !ParseBound(args[2], h)))
        return kvFail("not a size: " + args[1] + " " + args[2]);
    cFileIO file;
    if (!file.OpenRegular(args[0].c_str()))
        return kvFail("cannot open " + args[0] + " as a regular file");
    cFileObjectProps* props = CreateFileObjectProps(&file);
    if (!props)
        return kvFail("neither a picture nor a Windows program with resources");
    if (bounded)
        props->SetThumbnailSize(w, h);
    // CreateFileObjectProps was given the same file and may have moved it, so loading is started
    // from byte 0.
    file.Seek(0);
    if (!props->Load(&file, 0, bounded)) {
        std::string why;
        // The reason is copied into why before props is deleted, since it is read from that
        // object.
        if (cWinExeProps* exe = dynamic_cast<cWinExeProps*>(props))
            if (exe->GetRefusal().Refused())
                why = std::string(": ") + exe->GetRefusal().Text();
        delete props;
        return kvFail("the file's properties cannot be read" + why);
    }
    const u32 kind = props->GetFileKind();
    printf("kind: %u\nextension: %s\nmime: %s\ndescription: %s\nclass: %u\n", kind, OrDash(props->GetExtension()),
           OrDash(props->GetMimeType()), OrDash(props->GetDescription()), props->GetKindClass());
    for (i32 id = 0; id < kFilePropCount; ++id)
        if (props->HasProperty(id))
            PrintValue(props, id);
    int rc = 0;
    // A file without a thumbnail writes no OUT.pam and still returns 0. The image is fetched from
    // props, so it is written before props is deleted.
    if (bounded)
        if (cPictBase* image = props->GetImage(kFilePropThumbnail))
            if (!kvWritePam(args[3], image))
                rc = kvFail("cannot write " + args[3]);
    delete props;
    return rc;
}

kvCommand propsCommand("props", "props FILE [W H OUT.pam]", RunProps);

} // namespace
