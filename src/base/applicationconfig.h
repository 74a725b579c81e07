// cApplicationConfig: the configuration store's interface. A tree of named
// nodes, each holding one value of raw bytes and any number of children,
// addressed by key paths such as "install/abc/ver". The typed getters and
// setters and the path walk live here, on top of the node operations that
// each concrete store supplies.
#ifndef KV_BASE_APPLICATIONCONFIG_H
#define KV_BASE_APPLICATIONCONFIG_H

#include "buffers"

// An opaque node handle of a store; null stands for no node.
typedef void* tConfigNode;

// The work the stores of this process did, counted for tests that check it
// grows with the number of keys, not with its square: a linear number of
// calls that each cost as much as the whole tree shows in these sums.
struct sConfigStoreWork {
    u64 lookups;        // child nodes looked up or inserted
    u64 nodesVisited;   // tree nodes those lookups passed on their way
    u64 childrenListed; // children handed to enumeration callbacks
    u64 sectionsRead;   // section files read
    u64 bytesRead;      // their bytes
    u64 sectionsWritten;
    u64 bytesWritten;
};
// A snapshot of the counts since the process started.
sConfigStoreWork GetConfigStoreWork();
// For store implementations: one lookup that passed visited tree nodes,
// children listed, a section file read or written with its size.
void CountConfigLookup(u64 visited);
void CountConfigChildrenListed(u64 children);
void CountConfigSectionRead(u64 bytes);
void CountConfigSectionWritten(u64 bytes);

// A store's lookup of a key in one of its trees: the tree's own descent,
// with the nodes it compares counted as one lookup.
template <class Tree>
typename Tree::Node* FindCountedNode(const Tree& tree, const typename Tree::KeyType& key)
{
    u64 visited = 0;
    typename Tree::Node* n = tree.FindNode(key, &visited);
    CountConfigLookup(visited);
    return n;
}

// Called once per child name; answers whether to go on.
typedef bool (*tConfigEnumCallback)(const char* name, void* user);

class cApplicationConfig {
public:
    virtual tConfigNode GetRoot() = 0;
    virtual tConfigNode GetChild(const char* name, tConfigNode parent, bool create) = 0;
    virtual bool GetValueSize(tConfigNode node, i64& size) = 0;
    virtual bool ReadValue(void* buffer, i64 length, tConfigNode node);
    virtual bool WriteValue(const void* data, i64 length, tConfigNode node);
    virtual bool ReadText(_guardchar<char>& out, tConfigNode node);
    virtual bool WriteText(const char* text, i64 length, tConfigNode node);
    virtual bool IsTextStore() = 0;
    virtual bool OpenFolder(const char* name);
    virtual bool Load(const char* name) = 0;
    virtual bool Save();
    virtual bool Revert();
    virtual bool GetBlob(const char* path, _typebuf<unsigned char>& out);
    virtual bool GetInt64(const char* path, i64& out);
    virtual bool GetString(const char* path, _guardchar<char>& out);
    virtual u16 GetU16(const char* path);
    virtual u32 GetU32(const char* path);
    virtual i64 GetI64(const char* path);
    virtual bool SetBlob(const char* path, const void* data, i64 length);
    virtual bool SetU16(const char* path, u16 value);
    virtual bool SetU32(const char* path, u32 value);
    virtual bool SetI64(const char* path, i64 value);
    // length -1: up to the terminating zero. Stored without a terminator.
    virtual bool SetString(const char* path, const char* text, i64 length);
    virtual bool DeleteKey(const char* path);
    virtual bool Exists(const char* path);
    virtual bool EnumChildren(const char* path, tConfigEnumCallback callback, void* user);
    virtual ~cApplicationConfig() {}
    // The node at the path (the root for a null or empty path); a path
    // with an empty component finds nothing and creates nothing.
    virtual tConfigNode FindNode(const char* path, bool create);
};

#endif
