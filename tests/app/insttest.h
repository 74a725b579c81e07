// Helpers of the install-road tests: a private root with the two
// configuration trees and the manager's places, packages built in code and
// written to files, and hosts that answer the jobs' questions from a
// script.
#ifndef KV_TESTS_INSTTEST_H
#define KV_TESTS_INSTTEST_H

#include "app/installinit.h"
#include "app/installjob.h"
#include "app/uninstall.h"
#include "base/uxappfullconfig.h"
#include "testsupport.h"

#include <functional>
#include <string>
#include <vector>

namespace insttest {

struct FileSpec {
    std::string path; // below the installation folder
    std::string bytes;
    int owner, group, others;
};

struct PackageSpec {
    std::string codename = "demo-app";
    std::string name = "Demo App";
    std::string folder; // the "folder" string; empty: none
    unsigned version[4] = {1, 0, 0, 0};
    std::vector<int> languages = {0};
    std::vector<FileSpec> files;
    // Files under a folder the package names as text (an absolute path):
    // the folder, then the file below it.
    std::vector<std::pair<std::string, FileSpec>> literalFiles;
    std::vector<std::string> menuNames; // menu entries running the first file
    std::vector<std::pair<std::string, int>> deprecated;
    // Blobs stored last file first, one blob for files of the same bytes:
    // the files then name blobs out of the record stream's order.
    bool blobsOutOfOrder = false;
};

// A private root: install folders, the manager, the applications folder
// and both configuration trees live below it, and the program's
// configuration and manager places point there.
class Env {
public:
    Env();
    ~Env();
    std::string root;
    std::string userTree, systemTree;
    std::string manager, applications;
    cUXAppFullConfig config;
    // Loads both trees again from disk (what the next process sees).
    void Reload();
    std::string Folder(const std::string& name = "inst") const { return root + "/" + name; }

private:
    kvtest::TempDir dir_;
};

// Writes the package to a file below the root; answers its path.
std::string WritePackage(Env& env, const PackageSpec& spec, const std::string& file = "pkg.bin");

// Answers the initialisation's language question.
class InitHost : public cInstallInitHost {
public:
    u32 answer = 0;
    std::vector<u32> asked; // the preselected ids
    u32 AskLanguage(sInstallContext&, u32 preselected) override
    {
        asked.push_back(preselected);
        return answer;
    }
};

// Records the job's steps; the hooks run at a step, at each progress
// report and at each release question.
class JobHost : public cInstallJobHost {
public:
    std::vector<int> steps;
    std::vector<std::string> unpacked; // the targets of the unpacking steps
    std::vector<std::string> asked;
    std::function<void(int)> onStep;
    std::function<bool(double)> onProgress;
    std::function<bool(const std::string&)> onAsk; // default: give up
    int finished = 0;
    void SetStep(i32 index) override
    {
        steps.push_back(index);
        if (onStep)
            onStep(index);
    }
    void SetUnpackStep(i32 index, const char* path) override
    {
        unpacked.push_back(path);
        SetStep(index);
    }
    bool OnProgress(double p) override { return onProgress ? onProgress(p) : true; }
    void FinishSteps() override { ++finished; }
    bool AskRelease(const char* path) override
    {
        asked.push_back(path);
        return onAsk ? onAsk(path) : false;
    }
};

// Initialisation and, when it accepts, the target-folder check on the
// folder given (for a first installation) and the job. Answers the
// initialisation's result (or the folder check's), the status in the
// context.
u32 Install(Env& env, const std::string& package, sInstallContext& context, JobHost& host,
            const std::string& folder = "");

// Moves a codename's record from the system store to the per-user store,
// as an installation that could not write the system store leaves it.
void MoveRecordToUserStore(Env& env, const std::string& codename = "demo-app");

std::string Sha256Of(const std::string& path);
bool Exists(const std::string& path);
int ModeOf(const std::string& path);

} // namespace insttest

#endif
