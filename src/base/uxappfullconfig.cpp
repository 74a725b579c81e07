#include "uxappfullconfig.h"

#include "fileio.h"
#include "folders.h"

cUXAppFullConfig::~cUXAppFullConfig()
{
    systemStore.FreeSections();
    userStore.FreeSections();
}

tConfigNode cUXAppFullConfig::GetRoot()
{
    return 0;
}

tConfigNode cUXAppFullConfig::GetChild(const char*, tConfigNode, bool)
{
    return 0;
}

bool cUXAppFullConfig::GetValueSize(tConfigNode, i64&)
{
    return false;
}

bool cUXAppFullConfig::IsTextStore()
{
    return false;
}

bool cUXAppFullConfig::OpenFolder(const char* name)
{
    return userStore.OpenFolder(name);
}

namespace {

// The system store's folder is made only when something is saved there:
// a missing one is kept as the folder to make.
void LoadSystemStore(cUXAppConfig& store)
{
    _guardchar<char> system;
    if (!GetSystemConfigFolderPath(system, kConfigName) || !system.Get() || !*system.Get())
        return;
    if (GetPathType(system.Get()) == kPathFolder)
        store.Load(system.Get());
    else
        store.SetPendingFolder(system.Get());
}

} // namespace

bool cUXAppFullConfig::Load(const char* name)
{
    if (!userStore.Load(name)) {
        // A per-user folder refused as unsafe under raised privileges
        // still leaves the machine-wide store to work with.
        if (!userStore.folderRefused)
            return false;
        LoadSystemStore(systemStore);
        return false;
    }
    LoadSystemStore(systemStore);
    return true;
}

bool cUXAppFullConfig::Save()
{
    systemStore.Save();
    return userStore.Save();
}

bool cUXAppFullConfig::Revert()
{
    systemStore.Revert();
    return userStore.Revert();
}

bool cUXAppFullConfig::GetBlob(const char* path, _typebuf<unsigned char>& out)
{
    return userStore.GetBlob(path, out) || systemStore.GetBlob(path, out);
}

bool cUXAppFullConfig::GetInt64(const char* path, i64& out)
{
    return userStore.GetInt64(path, out) || systemStore.GetInt64(path, out);
}

bool cUXAppFullConfig::GetString(const char* path, _guardchar<char>& out)
{
    return userStore.GetString(path, out) || systemStore.GetString(path, out);
}

bool cUXAppFullConfig::SetBlob(const char* path, const void* data, i64 length)
{
    return userStore.SetBlob(path, data, length);
}

bool cUXAppFullConfig::SetU16(const char* path, u16 value)
{
    return userStore.SetU16(path, value);
}

bool cUXAppFullConfig::SetU32(const char* path, u32 value)
{
    return userStore.SetU32(path, value);
}

bool cUXAppFullConfig::SetI64(const char* path, i64 value)
{
    return userStore.SetI64(path, value);
}

bool cUXAppFullConfig::SetString(const char* path, const char* text, i64 length)
{
    return userStore.SetString(path, text, length);
}

bool cUXAppFullConfig::DeleteKey(const char* path)
{
    // A store that does not hold the key is left untouched (its own
    // DeleteKey would make the section of the path and answer false).
    bool system = systemStore.Exists(path) && systemStore.DeleteKey(path);
    bool user = userStore.Exists(path) && userStore.DeleteKey(path);
    return system && user;
}

bool cUXAppFullConfig::Exists(const char* path)
{
    return systemStore.FindNode(path, false) != 0 || userStore.FindNode(path, false) != 0;
}

bool cUXAppFullConfig::EnumChildren(const char* path, tConfigEnumCallback callback, void* user)
{
    bool system = systemStore.EnumChildren(path, callback, user);
    bool own = userStore.EnumChildren(path, callback, user);
    return system && own;
}
