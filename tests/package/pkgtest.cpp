/*
 * Builds, writes, reads and describes packages for the tests, so that two packages can be compared
 * as plain text. A test fills a package, turns it into bytes with Write, loads them into a second
 * package with Read or ReadIndex and compares the Describe text of both. Document and Wrap
 * assemble their formats byte by byte, apart from the package writer, so a test knows or can
 * falsify each header field. CaptureBegin and CaptureEnd share one saved descriptor and must be
 * called in pairs, without nesting.
 */
#include "pkgtest.h"

#include "base/bufwrapperio.h"
#include "net/crypto/sha2.h"

#include <cstdio>
#include <unistd.h>
#include <zlib.h>

namespace pkgtest {

namespace {

// A null string and an empty one both come out as "", so equal texts do not show that two packages
// agree on this.
std::string S(const _guardchar<char>& s)
{
    return std::string("\"") + (s.Get() ? s.Get() : "") + "\"";
}

// The buffer for the key is reused, and the length comes from TextLength, so no terminating zero
// is needed. A null value prints like an empty one.
std::string Map(tPkgStringMap& m)
{
    std::string out;
    _typebuf<u8> key;
    for (tPkgStringMap::Node* n = m.First(); n; n = tPkgStringMap::Next(n)) {
        n->key.ToBytes(key);
        out += "  " + std::string((const char*)key.data, (size_t)n->key.TextLength()) + "=" +
               (n->value.Get() ? n->value.Get() : "") + "\n";
    }
    return out;
}

// Holds the real standard output between CaptureBegin and CaptureEnd. There is one slot, so a
// second CaptureBegin before CaptureEnd would lose the first descriptor.
int gSavedStdout = -1;

} // namespace

// Writes the high half of each byte first, in lower case: the bytes 0x10 0x00 give "1000". With n
// at 0 the data is not touched.
std::string Hex(const unsigned char* data, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += d[data[i] >> 4];
        out += d[data[i] & 15];
    }
    return out;
}

// The length is passed as 32 bits, so the input must stay below 4 GiB.
std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[32];
    sSHA256Ctx c;
    SHA256Init(&c);
    SHA256Update(&c, bytes.data(), (u32)bytes.size());
    SHA256Final(&c, digest);
    return Hex(digest, 32);
}

std::string Describe(sSoftPackage& pkg)
{
    std::string o;
    o += "version " + std::to_string(pkg.version[0]) + "." + std::to_string(pkg.version[1]) + "." +
         std::to_string(pkg.version[2]) + "." + std::to_string(pkg.version[3]) + "\n";
    o += "urls " + S(pkg.supportUrl) + " " + S(pkg.publisherUrl) + " " + S(pkg.updatesUrl) + " " + S(pkg.manualUrl) +
         "\n";
    o += "icon " + S(pkg.iconFolder) + " " + S(pkg.iconPath) + "\n";
    o += "default\n" + Map(pkg.defaultStrings);
    for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n; n = tPkgLanguageMaps::Next(n))
        o += "language " + std::to_string(n->key) + "\n" + Map(n->value);
    for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next)
        o += "menu " + S(m->name) + " " + S(m->comment) + " " + S(m->commandFolder) + " " + S(m->commandPath) + " " +
             S(m->arguments) + " " + S(m->iconFolder) + " " + S(m->iconPath) + " " + std::to_string(m->flags) + "\n";
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next) {
        o += "file " + std::to_string(f->blob) + " " + S(f->targetFolder) + " " + S(f->targetPath) + " " +
             std::to_string(f->forI386) + std::to_string(f->forX64) + " " + std::to_string(f->ownerDigit) +
             std::to_string(f->groupDigit) + std::to_string(f->othersDigit) + " langs";
        for (sPkgLanguageNode* l = f->languages.first; l; l = l->next)
            o += " " + std::to_string(l->language);
        o += "\n";
    }
    for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next)
        o += "run " + S(r->label) + " " + S(r->commandFolder) + " " + S(r->commandPath) + " " + S(r->arguments) + " " +
             std::to_string(r->preselected) + "\n";
    for (sPkgSetting* s = pkg.settings.first; s; s = s->next)
        o += "setting " + S(s->name) + " " + Hex(s->value.data, (size_t)s->value.count) + "\n";
    for (sPkgDeprecatedItem* d = pkg.deprecated.first; d; d = d->next)
        o += "deprecated " + S(d->codename) + " " + std::to_string(d->majorVersion) + "\n";
    o += "welcome " + Hex(pkg.welcomeBytes.data, (size_t)pkg.welcomeBytes.count) + "\n";
    o += "readme " + std::to_string(pkg.readmeNeedsConfirmation) + " " +
         Hex(pkg.readmeBytes.data, (size_t)pkg.readmeBytes.count) + "\n";
    o += "licence " + Hex(pkg.licenceBytes.data, (size_t)pkg.licenceBytes.count) + "\n";
    for (u32 i = 0; i < pkg.blobs.count; ++i) {
        // A blob that does not open is described with the hash of no bytes instead of stopping the
        // description. The caller owns the opened target and deletes it.
        cFileIOTarget* s = pkg.OpenBlob(i);
        std::string content;
        char buf[4096];
        u32 n;
        while (s && (n = s->Read(buf, sizeof buf)) > 0)
            content.append(buf, n);
        delete s;
        // Zeroed first, so that the text is the same on each run even if no digest is filled in.
        unsigned char digest[32] = {0};
        pkg.GetBlobDigest(i, digest);
        o += "blob " + std::to_string(i) + " size " + std::to_string(pkg.blobs.GetSize(i)) + " content " +
             Sha256Hex(content) + " digest " + Hex(digest, 32) + "\n";
    }
    return o;
}

std::string Document(const std::string& word, int language)
{
    // A text record (26 bytes: nothing set, automatic size, no font) with
    // the word, then the end of the body.
    std::string body(1, '\0');
    body += std::string(4, '\xff') + std::string(9, '\0') + std::string(4, '\xff') + std::string(4, '\xff') +
            std::string(2, '\xff');
    // The word's length goes low byte first in two bytes, which limits a word to 65535 bytes. They
    // complete the record: 1 + 4 + 9 + 4 + 4 + 2 + 2 = 26.
    body += (char)(word.size() & 0xFF);
    body += (char)(word.size() >> 8);
    body += word + "\xff";
    uLongf n = compressBound(body.size());
    std::string z(n, '\0');
    compress2((Bytef*)&z[0], &n, (const Bytef*)body.data(), body.size(), 6);
    // compress2 has put the real length in n. The spare room must go, since z.size() becomes the
    // length field below.
    z.resize(n);
    std::string d = "VRKHDOCF";
    d += (char)language;
    for (int i = 0; i < 4; ++i)
        d += (char)(z.size() >> (8 * i));
    return d + z + "\xff" + std::string(12, '\0');
}

// The source is a local wrapper, so AddBlob has to be done with it when it returns.
u32 AddBytes(sSoftPackage& pkg, const std::string& bytes, bool compress)
{
    cBufWrapperIO src(bytes.data(), (i64)bytes.size(), false);
    return (u32)pkg.blobs.AddBlob(&src, compress);
}

void BuildRich(sSoftPackage& pkg)
{
    pkg.Reset();
    pkg.version[0] = 2;
    pkg.version[1] = 5;
    pkg.version[2] = 0;
    pkg.version[3] = 7;
    pkg.supportUrl.Assign("https://support.example/");
    pkg.publisherUrl.Assign("https://example/");
    pkg.updatesUrl.Assign("https://example/updates");
    pkg.manualUrl.Assign("");
    // Both language maps are created before any string is set for them.
    pkg.GetLanguageMap(0, true);
    pkg.GetLanguageMap(2, true);
    pkg.SetStringForLanguage(-1, "codename", "demo-app");
    pkg.SetStringForLanguage(-1, "name", "Demo App");
    pkg.SetStringForLanguage(-1, ".0000", "/usr/share/icons");
    pkg.SetStringForLanguage(-1, "empty", 0);
    pkg.SetStringForLanguage(0, "title", "Title");
    pkg.SetStringForLanguage(2, "title", "Titel \xc3\xa4");
    pkg.iconFolder.Assign(".0000");
    pkg.iconPath.Assign("demo.png");
    sPkgMenuItem* m = AddPkgMenuItem(pkg.menuItems);
    m->name.Assign("title");
    m->commandFolder.Assign("pgm");
    m->commandPath.Assign("bin/demo");
    m->arguments.Assign("empty");
    m->iconFolder.Assign("pgm");
    m->iconPath.Assign("demo.png");
    m->flags = 3;
    u32 b0 = AddBytes(pkg, "#!/bin/sh\necho demo\n", false);
    // At 10004 bytes the content is longer than the 4096-byte buffer in Describe, so reading it
    // back takes several reads.
    u32 b1 = AddBytes(pkg, std::string(10000, 'z') + "tail", true);
    const u32 blobs[3] = {b0, b1, kPkgEmptyBlob};
    const char* paths[3] = {"bin/demo", "share/data.txt", "share/empty"};
    for (int i = 0; i < 3; ++i) {
        sPkgFileItem* f = AddPkgFileItem(pkg.files);
        f->blob = blobs[i];
        f->targetFolder.Assign("pgm");
        f->targetPath.Assign(paths[i]);
        // The second file is for x64 and language 2 only, so the flags and the language list
        // differ between items. The digits 8 are what a scenario line without permissions stores.
        f->forI386 = i != 1;
        f->forX64 = 1;
        f->ownerDigit = i == 0 ? 7 : 8;
        f->groupDigit = i == 0 ? 5 : 8;
        f->othersDigit = i == 0 ? 5 : 8;
        if (i == 1) {
            f->languages.Append(new sPkgLanguageNode())->language = 2;
        }
    }
    sPkgRunItem* r = AddPkgRunItem(pkg.runItems);
    r->label.Assign("title");
    r->commandFolder.Assign("pgm");
    r->commandPath.Assign("bin/demo");
    r->arguments.Assign("");
    r->preselected = 1;
    sPkgSetting* s = pkg.settings.Append(new sPkgSetting());
    s->name.Assign("width");
    s->value.ResizeByteBuffer(2);
    s->value.data[0] = 0x10;
    pkg.settings.Append(new sPkgSetting())->name.Assign("nothing");
    sPkgDeprecatedItem* d = pkg.deprecated.Append(new sPkgDeprecatedItem());
    d->codename.Assign("old-demo");
    // The value the scenario parser stores for "*" under [Deprecates].
    d->majorVersion = 65535;
    const std::string welcome = Document("welcome"), readme = Document("readme", 2), licence = Document("licence");
    BufAssignStr(welcome.data(), (i64)welcome.size(), pkg.welcomeBytes);
    BufAssignStr(readme.data(), (i64)readme.size(), pkg.readmeBytes);
    pkg.readmeNeedsConfirmation = 1;
    BufAssignStr(licence.data(), (i64)licence.size(), pkg.licenceBytes);
}

// A failed write gives an empty string, which callers can test for.
std::string Write(sSoftPackage& pkg)
{
    cMemIOTarget mem;
    if (!WritePackage(pkg, &mem))
        return std::string();
    _typebuf<unsigned char> data;
    mem.GetData(data);
    return std::string((const char*)data.data, (size_t)data.count);
}

bool Read(sSoftPackage& pkg, const std::string& bytes)
{
    cBufWrapperIO in(bytes.data(), (i64)bytes.size(), false);
    return ReadPackage(pkg, &in);
}

bool ReadIndex(sSoftPackage& pkg, const std::string& bytes)
{
    // Unlike in Read, the wrapper is on the heap, because the package goes on reading blobs
    // through it after this call.
    return ReadPackageIndex(pkg, new cBufWrapperIO(bytes.data(), (i64)bytes.size(), false));
}

// The header takes 8 + 1 + 4 + 4 + 32 = 49 bytes, with the sizes low byte first, and the
// compressed records follow. The digest covers the records before compression.
std::string Wrap(const std::string& records, int version, long long unpacked, long long packed, bool badDigest)
{
    uLongf n = compressBound(records.size());
    std::string z(n, '\0');
    compress2((Bytef*)&z[0], &n, (const Bytef*)records.data(), records.size(), 9);
    z.resize(n);
    std::string h = "VRKSOPKG";
    h += (char)version;
    // A negative argument stands for the true size. The parameters are wider than the field so
    // that 4294967295 can still be asked for.
    u32 u = unpacked < 0 ? (u32)records.size() : (u32)unpacked;
    u32 p = packed < 0 ? (u32)z.size() : (u32)packed;
    for (int i = 0; i < 4; ++i)
        h += (char)(u >> (8 * i));
    for (int i = 0; i < 4; ++i)
        h += (char)(p >> (8 * i));
    unsigned char digest[32];
    sSHA256Ctx c;
    SHA256Init(&c);
    SHA256Update(&c, records.data(), (u32)records.size());
    SHA256Final(&c, digest);
    if (badDigest)
        digest[5] ^= 1;
    h.append((const char*)digest, 32);
    return h + z;
}

// Redirects descriptor 1 itself, so output that bypasses stdio is caught too. The answer is the
// temporary file's path, which CaptureEnd needs.
std::string CaptureBegin()
{
    // Text still buffered from before would otherwise end up in the capture.
    fflush(stdout);
    char name[] = "/tmp/pkgtest-stdout.XXXXXX";
    int fd = mkstemp(name);
    gSavedStdout = dup(1);
    dup2(fd, 1);
    // Descriptor 1 keeps the file open.
    close(fd);
    return name;
}

std::string CaptureEnd(const std::string& token)
{
    // The flush must come before descriptor 1 is switched back, or the last buffered text would go
    // to the real output and be missing from the capture.
    fflush(stdout);
    dup2(gSavedStdout, 1);
    close(gSavedStdout);
    std::string out = kvtest::ReadFile(token);
    unlink(token.c_str());
    return out;
}

} // namespace pkgtest
