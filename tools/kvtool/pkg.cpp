// kvtool pkg: packages from the shell.
//   pkg make [--own PATH] SCENARIO TARGET OTHER_BUILD
//       the verb make without a display; PATH is the build of this
//       architecture (default: the kavrin next to the tool); exits with
//       make's answer (0, 1 or 2).
//   pkg dump FILE [OFFSET]
//       reads the package at OFFSET (default: the offset in an installer's
//       script, else 0) and prints it as JSON, its help documents with the
//       languages they hold.
//   pkg desktop NAME CATEGORIES COMMAND [ARGS] [--icon P] [--comment C]
//       [--privileged] --dir DIR
//       writes one menu entry into DIR and prints {"path": ...}.
#include "command.h"
#include "json.h"

#include "base/fileio.h"
#include "base/refusal.h"
#include "package/desktopentry.h"
#include "package/installer.h"
#include "package/packagefile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Two lower-case digits a byte, high half first: 0xA7 gives "a7". No bytes give an empty string.
std::string Hex(const unsigned char* data, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Prints the map as one JSON object in the order First and Next deliver the entries; an empty map
// gives {}.
std::string MapJson(tPkgStringMap& map)
{
    std::string out = "{";
    // Reused for every key; its contents are overwritten by the next ToBytes, so the text is
    // copied into k first.
    _typebuf<u8> key;
    bool first = true;
    for (tPkgStringMap::Node* n = map.First(); n; n = tPkgStringMap::Next(n)) {
        n->key.ToBytes(key);
        // The length comes from the key, so the copy does not depend on a terminator in the
        // buffer.
        std::string k((const char*)key.data, (size_t)n->key.TextLength());
        out += first ? "" : ", ";
        out += kvJson(k.c_str()) + ": " + kvJson(n->value.Get());
        first = false;
    }
    return out + "}";
}

// Counts the boxes at all depths but not the container passed in: two boxes, one of them a
// container with three more, give 5.
u32 CountBoxes(cSiDocContainer* c)
{
    u32 n = 0;
    for (cSiDocContainer::sChild* k = c->first; k; k = k->next) {
        ++n;
        // The cast gives null for a box that is not a container, which ends the descent there.
        if (cSiDocContainer* inner = dynamic_cast<cSiDocContainer*>(k->box))
            n += CountBoxes(inner);
    }
    return n;
}

// What a loaded help document holds: its languages with their box counts
// and the sizes of its three tables.
std::string DocumentJson(cSiDocLoader& d)
{
    std::string o = "{\"languages\": {";
    // The language number is written in quotes because JSON object keys must be strings. The
    // separator is left out before the first entry.
    for (auto* n = d.documents.First(); n; n = cSiDocLoader::tDocumentMap::Next(n))
        o += std::string(n == d.documents.First() ? "" : ", ") + "\"" + std::to_string(n->key) +
             "\": " + std::to_string(CountBoxes(&n->value));
    // The table sizes are found by walking the entries from First to the end.
    u32 fonts = 0, links = 0, pictures = 0;
    for (auto* n = d.fontTable.First(); n; n = cSiDocLoader::tFontTable::Next(n))
        ++fonts;
    for (auto* n = d.linkTable.First(); n; n = cSiDocLoader::tLinkTable::Next(n))
        ++links;
    for (auto* n = d.pictureTable.First(); n; n = cSiDocLoader::tPictureTable::Next(n))
        ++pictures;
    return o + "}, \"fonts\": " + std::to_string(fonts) + ", \"links\": " + std::to_string(links) +
           ", \"pictures\": " + std::to_string(pictures) + "}";
}

std::string LanguagesJson(sPkgLanguageList& list)
{
    std::string out = "[";
    // Comparing with the first node places the commas, so an empty list gives [].
    for (sPkgLanguageNode* l = list.first; l; l = l->next)
        out += (l == list.first ? "" : ", ") + std::to_string(l->language);
    return out + "]";
}

// Folder of the running program, taken from the /proc link, so it does not depend on the current
// directory or on how the tool was called.
std::string ToolFolder()
{
    char path[4096];
    // readlink writes no terminator; the byte held back here is the one path[n] fills below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // Without a readable link the current directory is used.
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string s(path);
    size_t slash = s.rfind('/');
    // "/opt/kv/kvtool" gives "/opt/kv".
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

int Make(const std::vector<std::string>& args)
{
    // Index of the first argument not yet consumed; args[0] is the verb make itself.
    size_t i = 1;
    std::string own;
    if (i + 1 < args.size() && args[i] == "--own") {
        own = args[i + 1];
        i += 2;
    }
    // Three names must remain: four arguments in all without --own, six with it.
    if (args.size() - i != 3)
        return kvUsage("pkg");
    if (own.empty()) {
        std::string folder = ToolFolder();
        own = folder + "/kavrin";
        // Looks beside the tool first, then one folder up. The second path is passed on without a
        // test.
        if (GetPathType(own.c_str()) != kPathFile)
            own = folder + "/../kavrin";
    }
    return MakeVerb(own.c_str(), args[i].c_str(), args[i + 1].c_str(), args[i + 2].c_str());
}

// The package offset in an installer's script: the first field.
long long InstallerOffset(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    // A file that cannot be opened counts as offset 0 here; Dump opens it again and reports the
    // failure.
    if (!f)
        return 0;
    // Only the first 4095 bytes are searched, so the field has to stand near the top of the
    // script. The last byte is kept for the terminator that strstr needs.
    char head[4096];
    size_t n = fread(head, 1, sizeof head - 1, f);
    fclose(f);
    head[n] = 0;
    // The length test comes first so that memcmp does not look at bytes that were not read. A file
    // that is not a shell script, such as a bare package, gives 0.
    if (n < 9 || memcmp(head, "#!/bin/sh", 9) != 0)
        return 0;
    const char* field = strstr(head, "scenario_pos=\"");
    if (!field)
        return 0;
    // 14 is the length of the text searched for, including its opening quote. atoll stops at the
    // closing quote, so scenario_pos="52344" gives 52344.
    return atoll(field + 14);
}

int Dump(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 3)
        return kvUsage("pkg");
    long long offset = 0;
    if (args.size() == 3) {
        char* end = 0;
        offset = strtoll(args[2].c_str(), &end, 10);
        // end points at the first character not used, so "12x" is refused and not taken as 12.
        if (*end || offset < 0)
            return kvFail("bad offset: " + args[2]);
    } else {
        offset = InstallerOffset(args[1]);
    }
    cFileIO file;
    if (!file.Open(args[1].c_str(), kFileRead))
        return kvFail("cannot open " + args[1]);
    // ReadPackage gets no offset and reads from where the file stands, so the seek must come
    // first.
    if (!file.Seek(offset))
        return kvFail("cannot seek to " + std::to_string(offset));
    sSoftPackage pkg;
    if (!ReadPackage(pkg, &file))
        return kvFail(args[1] + ": " + ThreadRefusal().Text());

    // The whole document is collected here and printed at the end, so a blob that fails its digest
    // check does not leave half a JSON document on the output.
    std::string o = "{\n";
    o += "  \"offset\": " + std::to_string(offset) + ",\n";
    o += "  \"version\": [" + std::to_string(pkg.version[0]) + ", " + std::to_string(pkg.version[1]) + ", " +
         std::to_string(pkg.version[2]) + ", " + std::to_string(pkg.version[3]) + "],\n";
    o += "  \"support_url\": " + kvJson(pkg.supportUrl.Get()) + ",\n";
    o += "  \"publisher_url\": " + kvJson(pkg.publisherUrl.Get()) + ",\n";
    o += "  \"updates_url\": " + kvJson(pkg.updatesUrl.Get()) + ",\n";
    o += "  \"manual_url\": " + kvJson(pkg.manualUrl.Get()) + ",\n";
    o += "  \"icon\": {\"folder\": " + kvJson(pkg.iconFolder.Get()) + ", \"path\": " + kvJson(pkg.iconPath.Get()) +
         "},\n";
    sPkgLanguageList langs;
    pkg.ListLanguages(langs);
    o += "  \"languages\": " + LanguagesJson(langs) + ",\n";
    o += "  \"strings\": " + MapJson(pkg.defaultStrings) + ",\n";
    o += "  \"language_strings\": {";
    for (tPkgLanguageMaps::Node* n = pkg.languageStrings.First(); n; n = tPkgLanguageMaps::Next(n))
        o += std::string(n == pkg.languageStrings.First() ? "" : ", ") + "\"" + std::to_string(n->key) +
             "\": " + MapJson(n->value);
    o += "},\n";
    o += "  \"menu_items\": [";
    for (sPkgMenuItem* m = pkg.menuItems.first; m; m = m->next)
        o += std::string(m == pkg.menuItems.first ? "" : ", ") + "{\"name\": " + kvJson(m->name.Get()) +
             ", \"command_folder\": " + kvJson(m->commandFolder.Get()) +
             ", \"command_path\": " + kvJson(m->commandPath.Get()) + ", \"arguments\": " + kvJson(m->arguments.Get()) +
             ", \"icon_folder\": " + kvJson(m->iconFolder.Get()) + ", \"icon_path\": " + kvJson(m->iconPath.Get()) +
             ", \"comment\": " + kvJson(m->comment.Get()) + ", \"flags\": " + std::to_string(m->flags) + "}";
    o += "],\n";
    o += "  \"files\": [";
    for (sPkgFileItem* f = pkg.files.first; f; f = f->next)
        o += std::string(f == pkg.files.first ? "" : ",") + "\n    {\"blob\": " + std::to_string(f->blob) +
             ", \"attributes\": " + std::to_string(PkgFileAttributes(*f)) +
             ", \"folder\": " + kvJson(f->targetFolder.Get()) + ", \"path\": " + kvJson(f->targetPath.Get()) +
             ", \"languages\": " + LanguagesJson(f->languages) + "}";
    o += "],\n";
    o += "  \"run_items\": [";
    for (sPkgRunItem* r = pkg.runItems.first; r; r = r->next)
        o += std::string(r == pkg.runItems.first ? "" : ", ") + "{\"label\": " + kvJson(r->label.Get()) +
             ", \"command_folder\": " + kvJson(r->commandFolder.Get()) +
             ", \"command_path\": " + kvJson(r->commandPath.Get()) + ", \"arguments\": " + kvJson(r->arguments.Get()) +
             ", \"preselected\": " + std::to_string(r->preselected) + "}";
    o += "],\n";
    o += "  \"settings\": [";
    // Setting values are raw bytes, not text, hence the hex form.
    for (sPkgSetting* s = pkg.settings.first; s; s = s->next)
        o += std::string(s == pkg.settings.first ? "" : ", ") + "{\"name\": " + kvJson(s->name.Get()) +
             ", \"value_hex\": \"" + Hex(s->value.data, (size_t)s->value.count) + "\"}";
    o += "],\n";
    o += "  \"deprecated\": [";
    for (sPkgDeprecatedItem* d = pkg.deprecated.first; d; d = d->next)
        o += std::string(d == pkg.deprecated.first ? "" : ", ") + "{\"codename\": " + kvJson(d->codename.Get()) +
             ", \"major\": " + std::to_string(d->majorVersion) + "}";
    o += "],\n";
    // These are the byte counts of the stored documents; what they hold after loading follows in
    // document_contents.
    o += "  \"documents\": {\"welcome\": " + std::to_string(pkg.welcomeBytes.count) +
         ", \"readme\": " + std::to_string(pkg.readmeBytes.count) +
         ", \"readme_confirmation\": " + std::to_string(pkg.readmeNeedsConfirmation) +
         ", \"licence\": " + std::to_string(pkg.licenceBytes.count) + "},\n";
    // The documents as loaded: languages (id: boxes) and table sizes.
    o += "  \"document_contents\": {\"welcome\": " + DocumentJson(pkg.welcomeDocument) +
         ",\n    \"readme\": " + DocumentJson(pkg.readmeDocument) +
         ",\n    \"licence\": " + DocumentJson(pkg.licenceDocument) + "},\n";
    o += "  \"blobs\": [";
    // Runs in step with b, because OpenBlob and GetSize take a number and not a node. Both must
    // advance together or the digest is compared with that of another blob.
    u32 index = 0;
    for (sPkgBlob* b = pkg.blobs.first; b; b = b->next, ++index) {
        // The digest of the contents as they open, checked against the
        // stored one.
        cFileIOTarget* s = pkg.OpenBlob(index);
        unsigned char digest[kPkgDigestSize];
        // A blob that does not open leaves s null; the hash is then skipped and the failure is
        // reported below.
        bool hashed = s && HashStreamSha256(s, digest);
        // Freed before the check, since a mismatch returns from inside the loop.
        delete s;
        if (!hashed || memcmp(digest, b->digest, kPkgDigestSize) != 0)
            return kvFail("blob " + std::to_string(index) + " does not match its digest");
        // compressed is derived from unpackedSize: 0 prints false, any other value true.
        o += std::string(index ? "," : "") + "\n    {\"size\": " + std::to_string(pkg.blobs.GetSize(index)) +
             ", \"stored\": " + std::to_string(b->storedSize) +
             ", \"compressed\": " + (b->unpackedSize ? "true" : "false") + ", \"sha256\": \"" +
             Hex(digest, kPkgDigestSize) + "\"}";
    }
    o += "]\n}\n";
    fputs(o.c_str(), stdout);
    return 0;
}

// Options may stand anywhere among the names. What is not a known option followed by its value is
// collected in pos, in order: name, categories, command and, if given, arguments.
int Desktop(const std::vector<std::string>& args)
{
    std::vector<std::string> pos;
    std::string icon, comment, dir;
    // These flags tell an option given with an empty value from one left out; the latter is passed
    // on as a null pointer.
    bool haveIcon = false, haveComment = false, privileged = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--icon" && i + 1 < args.size()) {
            icon = args[++i];
            haveIcon = true;
        } else if (args[i] == "--comment" && i + 1 < args.size()) {
            comment = args[++i];
            haveComment = true;
        } else if (args[i] == "--dir" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--privileged") {
            privileged = true;
        } else {
            pos.push_back(args[i]);
        }
    }
    if (pos.size() < 3 || pos.size() > 4 || dir.empty())
        return kvUsage("pkg");
    // The probe for the privilege tools prints what it finds; keep it out
    // of the answer.
    fflush(stdout);
    // Keeps the real output open under another number while descriptor 1 points elsewhere. The
    // flush above has to come first, or text already buffered would end up in /dev/null.
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    // If /dev/null cannot be opened, the entry is still made and the output is just not hidden.
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    _guardchar<char> path;
    bool ok = CreateDesktopEntryIn(dir.c_str(), path, pos[0].c_str(), pos[1].c_str(), pos[2].c_str(),
                                   haveIcon ? icon.c_str() : 0, haveComment ? comment.c_str() : 0, privileged ? 1 : 0,
                                   pos.size() == 4 ? pos[3].c_str() : 0);
    // Must run while descriptor 1 is still /dev/null: text left in the buffer would otherwise
    // appear in front of the JSON once the output is restored.
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, 1);
        close(saved);
    }
    // Tested after the output is back in place, so both results are reported normally. path may be
    // set on failure too and is then added to the message.
    if (!ok)
        return kvFail("cannot write the menu entry" + std::string(path.Get() ? ": " : "") +
                      (path.Get() ? path.Get() : ""));
    printf("{\"path\": %s}\n", kvJson(path.Get()).c_str());
    return 0;
}

// Passes the arguments on with the verb still at index 0, which is why the three commands start
// reading at index 1.
int RunPkg(const std::vector<std::string>& args)
{
    if (args.empty())
        return kvUsage("pkg");
    if (args[0] == "make")
        return Make(args);
    if (args[0] == "dump")
        return Dump(args);
    if (args[0] == "desktop")
        return Desktop(args);
    return kvUsage("pkg");
}

kvCommand cmd("pkg",
              "pkg make [--own PATH] SCENARIO TARGET OTHER_BUILD | pkg dump FILE [OFFSET] | pkg desktop NAME "
              "CATEGORIES COMMAND [ARGS] [--icon P] [--comment C] [--privileged] --dir DIR",
              RunPkg);

} // namespace
