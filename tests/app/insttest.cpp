/*
 * Builds a throwaway installation environment, turns package descriptions into package files and
 * drives them through the install steps, then offers small probes for the resulting files. An Env
 * has to outlive the code that uses the program configuration, because it publishes a pointer to
 * its own member. A test normally creates an Env, passes the path from WritePackage to Install,
 * and looks at the context and the tree.
 */
#include "insttest.h"

#include "app/applang.h"
#include "app/managerplaces.h"
#include "app/programconfig.h"
#include "base/bufwrapperio.h"
#include "base/memiotarget.h"
#include "package/packagefile.h"

#include <limits.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace insttest {

Env::Env()
{
    char real[PATH_MAX];
    // Symbolic links in the temporary path are resolved, so the derived paths are built on the
    // real location; if that fails, the path is used as it is.
    root = realpath(dir_.path().c_str(), real) ? real : dir_.path();
    userTree = root + "/user";
    systemTree = root + "/system";
    manager = root + "/bin/kavrin";
    applications = root + "/applications";
    mkdir(userTree.c_str(), 0755);
    mkdir(systemTree.c_str(), 0755);
    mkdir((root + "/bin").c_str(), 0755);
    mkdir(applications.c_str(), 0755);
    // The folders are made and the stores loaded before the configuration is published to the
    // program.
    Reload();
    SetProgramConfig(&config);
    RegisterAppLanguagePack();
    SetManagerPlaces(manager.c_str(), (root + "/icon.png").c_str(), applications.c_str(), "");
}

Env::~Env()
{
    // The configuration is a member and dies right after this body, so the global pointer must be
    // cleared first.
    SetProgramConfig(nullptr);
}

void Env::Reload()
{
    config.userStore.Load(userTree.c_str());
    config.systemStore.Load(systemTree.c_str());
}

// Returns the path of the written file, or an empty string when the package cannot be serialised.
std::string WritePackage(Env& env, const PackageSpec& spec, const std::string& file)
{
    sSoftPackage pkg;
    for (int i = 0; i < 4; ++i)
        pkg.version[i] = spec.version[i];
    for (int l : spec.languages)
        pkg.GetLanguageMap(l, true);
    pkg.SetStringForLanguage(-1, "codename", spec.codename.c_str());
    pkg.SetStringForLanguage(-1, "name", spec.name.c_str());
    if (!spec.folder.empty())
        pkg.SetStringForLanguage(-1, "folder", spec.folder.c_str());
    // The first part is the target folder as text; empty means the program folder "pgm".
    std::vector<std::pair<std::string, FileSpec>> all;
    for (const FileSpec& f : spec.files)
        all.push_back({"", f});
    all.insert(all.end(), spec.literalFiles.begin(), spec.literalFiles.end());
    // Runs parallel to the file list. Files without bytes keep this initial value and get no blob.
    std::vector<u32> blobs(all.size(), kPkgEmptyBlob);
    std::map<std::string, u32> made;
    for (size_t k = 0; k < all.size(); ++k) {
        // Out of order, three files store their blobs as 2, 1, 0, while the file items below still
        // follow the list.
        const size_t i = spec.blobsOutOfOrder ? all.size() - 1 - k : k;
        const std::string& bytes = all[i].second.bytes;
        if (bytes.empty())
            continue;
        // Equal contents share a blob in this mode only; otherwise duplicates are stored
        // separately.
        if (spec.blobsOutOfOrder && made.count(bytes)) {
            blobs[i] = made[bytes];
            continue;
        }
        cBufWrapperIO src(bytes.data(), (i64)bytes.size(), false);
        blobs[i] = made[bytes] = (u32)pkg.blobs.AddBlob(&src, bytes.size() > 100);
    }
    int literals = 0;
    size_t index = 0;
    for (const auto& entry : all) {
        const FileSpec& f = entry.second;
        const u32 blob = blobs[index++];
        sPkgFileItem* item = AddPkgFileItem(pkg.files);
        item->blob = blob;
        if (entry.first.empty()) {
            item->targetFolder.Assign("pgm");
        } else {
            // A folder written as text is stored as a literal string.
            char key[16];
            // Literals have their own count, giving ".0000", ".0001" and so on, however many
            // ordinary files stand between them.
            snprintf(key, sizeof key, ".%04d", literals++);
            pkg.SetStringForLanguage(-1, key, entry.first.c_str());
            item->targetFolder.Assign(key);
        }
        item->targetPath.Assign(f.path.c_str());
        item->forI386 = item->forX64 = 1;
        item->ownerDigit = (u8)f.owner;
        item->groupDigit = (u8)f.group;
        item->othersDigit = (u8)f.others;
    }
    int n = 0;
    for (const std::string& name : spec.menuNames) {
        std::string key = "menu" + std::to_string(n++);
        pkg.SetStringForLanguage(-1, key.c_str(), name.c_str());
        sPkgMenuItem* m = AddPkgMenuItem(pkg.menuItems);
        m->name.Assign(key.c_str());
        m->commandFolder.Assign("pgm");
        m->commandPath.Assign(spec.files.empty() ? "bin/tool" : spec.files[0].path.c_str());
        m->iconFolder.Assign("pgm");
        m->iconPath.Assign("tool.png");
    }
    for (auto& d : spec.deprecated) {
        sPkgDeprecatedItem* item = pkg.deprecated.Append(new sPkgDeprecatedItem());
        item->codename.Assign(d.first.c_str());
        item->majorVersion = (u16)d.second;
    }
    cMemIOTarget mem;
    if (!WritePackage(pkg, &mem))
        return std::string();
    _typebuf<unsigned char> data;
    mem.GetData(data);
    std::string path = env.root + "/" + file;
    kvtest::WriteFile(path, std::string((const char*)data.data, (size_t)data.count));
    return path;
}

// A result other than kInitOk means the job never ran. kInitOk says only that it was started; its
// outcome is in the context's installStatus.
u32 Install(Env& env, const std::string& package, sInstallContext& context, JobHost& host, const std::string& folder)
{
    (void)env;
    context.packagePath.Assign(package.c_str());
    InitHost init;
    u32 result = RunInstallInitialisation(context, &init);
    if (result != kInitOk)
        return result;
    // The given folder is used just when initialisation has left "pgm" unset; a package that
    // already has one keeps it.
    if (!context.package.GetString("pgm")) {
        result = CheckTargetFolder(context, folder.c_str());
        if (result != kInitOk)
            return result;
    }
    RunInstallJobBody(context, host);
    return kInitOk;
}

void MoveRecordToUserStore(Env& env, const std::string& codename)
{
    const std::string prefix = "install/" + codename;
    // Names are gathered first, so no store is read or changed from inside the enumeration
    // callback.
    std::vector<std::string> names;
    env.config.systemStore.EnumChildren(
        prefix.c_str(),
        [](const char* name, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(name);
            return true;
        },
        &names);
    for (const std::string& n : names) {
        _typebuf<unsigned char> value;
        const std::string key = prefix + "/" + n;
        // Values are copied as raw bytes, so numbers and strings keep their stored form.
        if (env.config.systemStore.GetBlob(key.c_str(), value))
            env.config.userStore.SetBlob(key.c_str(), value.data, value.count);
    }
    // The source goes only after the copying; both stores are then saved before the reload reads
    // them back.
    env.config.systemStore.DeleteKey(prefix.c_str());
    env.config.SaveSystem();
    env.config.userStore.Save();
    env.Reload();
}

std::string Sha256Of(const std::string& path)
{
    std::string out;
    if (kvtest::Run({"sha256sum", path}, "", &out) != 0)
        return std::string();
    // sha256sum prints 64 hex digits before the file name.
    return out.substr(0, 64);
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int ModeOf(const std::string& path)
{
    struct stat st;
    // The mask keeps the setuid, setgid and sticky bits along with the permissions; -1 means the
    // path could not be examined.
    return lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

} // namespace insttest
