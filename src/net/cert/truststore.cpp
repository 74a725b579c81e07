/*
 * Reads a PEM bundle into a list of parsed trust anchors and keeps one such store for the whole
 * process. The parsed records point into a single buffer of DER bytes that the store owns. The
 * process-wide store is filled under a lock at its first use and not changed afterwards, which is
 * why its pointer can be used after the lock is released.
 */
#include "truststore.h"

#include "base/critsect.h"
#include "base/fileio.h"
#include "pem.h"

#include <string.h>

namespace {

struct sRange {
    i64 offset;
    u32 length;
};

} // namespace

bool cTrustStore::LoadPem(const u8* text, u64 length)
{
    blob.Free();
    anchors.Free();
    skipped = 0;
    if (!text)
        return false;
    // First every block's bytes into the blob, then the records, which
    // point into it and so wait until it stops moving.
    _growbuf<sRange> ranges;
    _typebuf<u8> der;
    const u8* at = text;
    const u8* end = text + length;
    for (;;) {
        const i32 got = PemNext(&at, end, "CERTIFICATE", der);
        if (got == kPemNone)
            break;
        if (got == kPemDamaged || der.count > 0xffffffff) {
            ++skipped;
            continue;
        }
        // An offset and not a pointer, since a later Append may move the blob.
        sRange r = {blob.count, (u32)der.count};
        if (!blob.Append(der.data, der.count) || !ranges.Push(r))
            return false;
    }
    for (i64 i = 0; i < ranges.count; ++i) {
        sX509Certificate cert;
        if (!X509Parse(blob.data + ranges[i].offset, ranges[i].length, &cert) || !cert.rsaKey) {
            ++skipped;
            continue;
        }
        if (!anchors.Push(cert)) {
            anchors.Free();
            return false;
        }
    }
    return anchors.count > 0;
}

bool cTrustStore::LoadFile(const char* path)
{
    blob.Free();
    anchors.Free();
    skipped = 0;
    cFileIO file;
    if (!path || !file.Open(path, kFileRead))
        return false;
    const i64 size = file.GetSize();
    if (size <= 0 || size > kTrustStoreMaxFileBytes)
        return false;
    _typebuf<u8> text;
    if (!text.ResizeByteBuffer(size))
        return false;
    // Read may deliver less than asked for, so it is repeated; zero bytes before the full size
    // fail the load. The size limit of 16 MB keeps the cast to u32 exact.
    for (i64 done = 0; done < size;) {
        const u32 n = file.Read(text.data + done, (u32)(size - done));
        if (n == 0)
            return false;
        done += n;
    }
    return LoadPem(text.data, (u64)size);
}

i64 cTrustStore::FindExact(const u8* der, u32 length) const
{
    for (i64 i = 0; i < anchors.count; ++i)
        if (anchors.data[i].der.length == length && memcmp(anchors.data[i].der.data, der, length) == 0)
            return i;
    return -1;
}

namespace {

struct sProcessStore {
    cCriticalSection lock;
    char path[4096] = {0};
    bool loaded = false;
    bool usable = false;
    cTrustStore store;
};

sProcessStore& Process()
{
    static sProcessStore process;
    return process;
}

} // namespace

bool SetTrustStoreFile(const char* path)
{
    // sizeof does not evaluate its operand, so Process() is not called here. A path of 4095
    // characters still fits with its zero.
    if (!path || !*path || strlen(path) >= sizeof Process().path)
        return false;
    sProcessStore& p = Process();
    cSafeCriticalSectionAccess guard(&p.lock);
    if (p.loaded)
        return false;
    strcpy(p.path, path);
    return true;
}

const cTrustStore* ProcessTrustStore()
{
    sProcessStore& p = Process();
    cSafeCriticalSectionAccess guard(&p.lock);
    if (!p.loaded) {
        p.usable = p.store.LoadFile(p.path[0] ? p.path : KV_TRUST_STORE_DEFAULT);
        // Set after a failed load too: the file is not tried again, and SetTrustStoreFile is
        // refused from then on.
        p.loaded = true;
    }
    return p.usable ? &p.store : 0;
}
