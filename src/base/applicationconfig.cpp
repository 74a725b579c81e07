/*
 * Gives configuration stores their shared path walking and typed values, and keeps process-wide
 * counts of the work they do. Getters and setters turn a path into a node with FindNode, then move
 * the value through the store's own text or raw-byte calls, as IsTextStore decides. Getters look
 * nodes up without creating them, while setters ask for missing ones to be created. Integers in a
 * byte store are little-endian, and strings are written there without a terminator of their own.
 */
#include "applicationconfig.h"

#include "strutil.h"

#include <string.h>

namespace {

// Relaxed atomic sums: stores live on several threads, and the counts are
// read only after the work they count is done.
alignas(8) sConfigStoreWork gWork;

void Add(u64& counter, u64 n)
{
    // Atomic addition keeps concurrent counts from being lost; relaxed order publishes no other
    // data to the reading thread.
    __atomic_fetch_add(&counter, n, __ATOMIC_RELAXED);
}

u64 Load(const u64& counter)
{
    return __atomic_load_n(&counter, __ATOMIC_RELAXED);
}

} // namespace

sConfigStoreWork GetConfigStoreWork()
{
    // Each counter is loaded separately, so a copy taken while stores are working may mix earlier
    // and later moments.
    sConfigStoreWork w;
    w.lookups = Load(gWork.lookups);
    w.nodesVisited = Load(gWork.nodesVisited);
    w.childrenListed = Load(gWork.childrenListed);
    w.sectionsRead = Load(gWork.sectionsRead);
    w.bytesRead = Load(gWork.bytesRead);
    w.sectionsWritten = Load(gWork.sectionsWritten);
    w.bytesWritten = Load(gWork.bytesWritten);
    return w;
}

void CountConfigLookup(u64 visited)
{
    Add(gWork.lookups, 1);
    Add(gWork.nodesVisited, visited);
}

void CountConfigChildrenListed(u64 children)
{
    Add(gWork.childrenListed, children);
}

void CountConfigSectionRead(u64 bytes)
{
    Add(gWork.sectionsRead, 1);
    Add(gWork.bytesRead, bytes);
}

void CountConfigSectionWritten(u64 bytes)
{
    Add(gWork.sectionsWritten, 1);
    Add(gWork.bytesWritten, bytes);
}

// This and the defaults below report failure and leave their outputs untouched, so an operation a
// store does not implement reads as a refusal.
bool cApplicationConfig::ReadValue(void*, i64, tConfigNode)
{
    return false;
}

bool cApplicationConfig::WriteValue(const void*, i64, tConfigNode)
{
    return false;
}

bool cApplicationConfig::ReadText(_guardchar<char>&, tConfigNode)
{
    return false;
}

bool cApplicationConfig::WriteText(const char*, i64, tConfigNode)
{
    return false;
}

bool cApplicationConfig::OpenFolder(const char*)
{
    return false;
}

bool cApplicationConfig::Save()
{
    return false;
}

bool cApplicationConfig::Revert()
{
    return false;
}

bool cApplicationConfig::DeleteKey(const char*)
{
    return false;
}

bool cApplicationConfig::Exists(const char*)
{
    return false;
}

bool cApplicationConfig::EnumChildren(const char*, tConfigEnumCallback, void*)
{
    return false;
}

tConfigNode cApplicationConfig::FindNode(const char* path, bool create)
{
    // A null or empty path means the root itself, so a setter given one writes to the root node.
    if (!path || !*path)
        return GetRoot();
    // A path with an empty component (leading, trailing or doubled "/")
    // finds nothing and creates nothing, not even the nodes before it:
    // stores never hand out nodes with empty names.
    u64 len = strlen(path);
    if (path[0] == '/' || path[len - 1] == '/' || strstr(path, "//"))
        return 0;
    // The walk cuts the path at each slash by writing a terminator, so it needs a copy of its own.
    // For "a/b" it asks for "a" under the root, then "b" under that node.
    _guardchar<char> copy(path);
    if (!copy.Get())
        return 0;
    tConfigNode node = GetRoot();
    char* part = copy.Get();
    for (;;) {
        char* slash = strchr(part, '/');
        if (slash)
            *slash = 0;
        node = GetChild(part, node, create);
        if (!node || !slash)
            return node;
        part = slash + 1;
    }
}

bool cApplicationConfig::GetBlob(const char* path, _typebuf<unsigned char>& out)
{
    tConfigNode node = FindNode(path, false);
    i64 size = 0;
    if (!node || !GetValueSize(node, size))
        return false;
    // From here on the old contents are gone, even if the read then fails; a missing node leaves
    // them alone. An empty value succeeds with an empty buffer.
    out.BufFree();
    if (size == 0)
        return true;
    if (!out.ResizeByteBuffer(size))
        return false;
    return ReadValue(out.data, size, node);
}

bool cApplicationConfig::GetInt64(const char* path, i64& out)
{
    tConfigNode node = FindNode(path, false);
    if (!node)
        return false;
    if (IsTextStore()) {
        _guardchar<char> text;
        if (!ReadText(text, node))
            return false;
        out = ParseInt64(text.Get());
        return true;
    }
    i64 size = 0;
    // Any width from 1 to 8 bytes is accepted, so a number can be read back wider than it was
    // written.
    if (!GetValueSize(node, size) || size < 1 || size > 8)
        return false;
    u8 bytes[8] = {0};
    if (!ReadValue(bytes, size, node))
        return false;
    // Starts at the highest byte: 34 12 (hex) becomes 0x1234. Shorter values are zero-extended, so
    // two bytes FF FF give 65535, not -1.
    u64 v = 0;
    for (i64 i = size - 1; i >= 0; --i)
        v = v << 8 | bytes[i];
    out = (i64)v;
    return true;
}

bool cApplicationConfig::GetString(const char* path, _guardchar<char>& out)
{
    tConfigNode node = FindNode(path, false);
    if (!node)
        return false;
    if (IsTextStore())
        return ReadText(out, node);
    i64 size = 0;
    if (!GetValueSize(node, size))
        return false;
    if (size == 0) {
        out.Free();
        out.Assign("");
        return true;
    }
    _typebuf<char> bytes;
    if (!bytes.ResizeByteBuffer(size))
        return false;
    if (!ReadValue(bytes.data, size, node))
        return false;
    // Stops at the first zero byte or at the stored size, so text with or without a terminator
    // reads alike.
    i64 n = 0;
    while (n < size && bytes.data[n])
        ++n;
    out.AssignN(bytes.data, (u64)n);
    return true;
}

u16 cApplicationConfig::GetU16(const char* path)
{
    // GetInt64 leaves its output alone when it finds no usable value, so this zero is the result
    // then; a missing entry looks like a stored 0. Larger values keep their low 16 bits: 0x12345
    // gives 0x2345.
    i64 v = 0;
    GetInt64(path, v);
    return (u16)v;
}

u32 cApplicationConfig::GetU32(const char* path)
{
    i64 v = 0;
    GetInt64(path, v);
    return (u32)v;
}

i64 cApplicationConfig::GetI64(const char* path)
{
    i64 v = 0;
    GetInt64(path, v);
    return v;
}

namespace {

// Shared by the integer setters; width is the byte count, 2, 4 or 8. Text stores get decimal
// digits instead, with 4-byte values printed as signed: 0xFFFFFFFF is written as "-1", which
// GetU32's cast turns back into 0xFFFFFFFF once parsed.
bool SetLittleEndian(cApplicationConfig& store, const char* path, u64 value, int width)
{
    if (store.IsTextStore()) {
        char text[40];
        if (width == 8)
            StrPrintf(text, sizeof text, "%lld", (long long)value);
        else
            StrPrintf(text, sizeof text, "%d", (int)(u32)value);
        tConfigNode node = store.FindNode(path, true);
        return node && store.WriteText(text, -1, node);
    }
    tConfigNode node = store.FindNode(path, true);
    if (!node)
        return false;
    u8 bytes[8];
    for (int i = 0; i < width; ++i)
        bytes[i] = (u8)(value >> (8 * i));
    return store.WriteValue(bytes, width, node);
}

} // namespace

bool cApplicationConfig::SetBlob(const char* path, const void* data, i64 length)
{
    // Checked before FindNode, so a refused blob creates no node.
    if (IsTextStore())
        return false;
    tConfigNode node = FindNode(path, true);
    return node && WriteValue(data, length, node);
}

bool cApplicationConfig::SetU16(const char* path, u16 value)
{
    return SetLittleEndian(*this, path, value, 2);
}

bool cApplicationConfig::SetU32(const char* path, u32 value)
{
    return SetLittleEndian(*this, path, value, 4);
}

bool cApplicationConfig::SetI64(const char* path, i64 value)
{
    return SetLittleEndian(*this, path, (u64)value, 8);
}

bool cApplicationConfig::SetString(const char* path, const char* text, i64 length)
{
    tConfigNode node = FindNode(path, true);
    if (!node)
        return false;
    // A length of -1 goes to WriteText unchanged; only the byte path below measures the string
    // itself. Null text is stored as an empty string on both paths.
    if (IsTextStore())
        return WriteText(text ? text : "", text ? length : 0, node);
    if (!text)
        length = 0;
    else if (length == -1)
        length = (i64)strlen(text);
    if (length < 0)
        return false;
    return WriteValue(text, length, node);
}
