// The hooks through which installing, initialising and uninstalling tell a
// platform's own register of products about them. This platform keeps no
// such register: the hooks do nothing, and the query answers "recorded"
// with an empty record and no command. Scope 0 is the system tree, 1 the
// per-user tree.
#ifndef KV_APP_PRODUCTHOOKS_H
#define KV_APP_PRODUCTHOOKS_H

#include "base/buffers"

struct sInstallContext;

enum {
    kProductRecordSize = 16,
};

bool NotifyFileInstalled(const char* path, sInstallContext* context, i32 scope);
bool NotifyProductRemoved(const char* name, i32 scope);
// Fills the record with zeros and empties the text when one is given.
bool QueryProductRecord(const char* name, u8* record, _guardchar<char>* text, i64 further, i32 scope);

#endif
