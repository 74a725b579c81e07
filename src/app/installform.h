// The install verb's initial form: a small modal form whose job opens the
// package, settles the language and compares the package with a previous
// installation; a result that stops the installation is shown as a
// message before the form ends.
#ifndef KV_APP_INSTALLFORM_H
#define KV_APP_INSTALLFORM_H

#include "app/installinit.h"
#include "app/jobform.h"

#define KV_INSTALL_INIT_TABLE "zudo::iini"

class cInstallInitUI;

class cInstallInitJob : public cJob, public cInstallInitHost {
public:
    cInstallInitUI* form;
    sInstallContext* context;
    cInstallInitJob(cInstallInitUI* f, sInstallContext* c) : form(f), context(c) {}
    i32 Run() override;
    void OnThreadEnd(i32 result) override;
    u32 AskLanguage(sInstallContext& context, u32 preselected) override;
};

class cInstallInitUI : public cJobForm {
public:
    sInstallContext* context;
    explicit cInstallInitUI(sInstallContext* c);
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;
};

// True when the package may be installed.
bool RunInstallInitForm(sInstallContext& context);
// The verb: 1 when the initial form stops the installation, else the
// wizard's result.
i32 RunInstallVerb(const char* programPath, const char* packagePath, u32 packageOffset);

#endif
