// cUXAppFullConfig: the program's configuration, a per-user store joined
// with the machine-wide system store. Reads look in the per-user store
// first, writes go to it; deleting, enumerating, saving and reverting act
// on both. The system store can be reached alone, which is how packages
// are recorded for the whole machine.
#ifndef KV_BASE_UXAPPFULLCONFIG_H
#define KV_BASE_UXAPPFULLCONFIG_H

#include "uxappconfig.h"

// The configuration name of the program: "%s/.%s" of HOME and it for the
// per-user folder, "/etc/vrkcfg/%s" for the system folder.
const char kConfigName[] = "vrk";

class cUXAppFullConfig : public cApplicationConfig {
public:
    cUXAppConfig userStore;
    cUXAppConfig systemStore;

    ~cUXAppFullConfig() override;

    tConfigNode GetRoot() override;
    tConfigNode GetChild(const char* name, tConfigNode parent, bool create) override;
    bool GetValueSize(tConfigNode node, i64& size) override;
    bool IsTextStore() override;
    bool OpenFolder(const char* name) override;
    bool Load(const char* name) override;
    bool Save() override;
    bool Revert() override;
    bool GetBlob(const char* path, _typebuf<unsigned char>& out) override;
    bool GetInt64(const char* path, i64& out) override;
    bool GetString(const char* path, _guardchar<char>& out) override;
    bool SetBlob(const char* path, const void* data, i64 length) override;
    bool SetU16(const char* path, u16 value) override;
    bool SetU32(const char* path, u32 value) override;
    bool SetI64(const char* path, i64 value) override;
    bool SetString(const char* path, const char* text, i64 length) override;
    bool DeleteKey(const char* path) override;
    bool Exists(const char* path) override;
    bool EnumChildren(const char* path, tConfigEnumCallback callback, void* user) override;

    cUXAppConfig* GetSystemTree() { return &systemStore; }
    bool DeleteSystemKey(const char* path) { return systemStore.DeleteKey(path); }
    bool SetSystemBlob(const char* path, const void* data, i64 length)
    {
        return systemStore.SetBlob(path, data, length);
    }
    bool SaveSystem() { return systemStore.Save(); }
};

#endif
