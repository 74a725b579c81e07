// The uninstall form: a small modal form whose job removes a recorded
// package, asking the user through it (language, confirmation, a file that
// cannot be moved) and ending with a message for the job's status.
#ifndef KV_APP_UNINSTALLFORM_H
#define KV_APP_UNINSTALLFORM_H

#include "app/jobform.h"
#include "app/uninstall.h"

#define KV_UNINSTALL_TABLE "zudo::unin"

class cUninstallInitUI;

class cUninstallInitJob : public cJob, public cUninstallHost {
public:
    cUninstallInitUI* form;
    sUninstallContext* context;
    cUninstallInitJob(cUninstallInitUI* f, sUninstallContext* c) : form(f), context(c) {}
    i32 Run() override;
    void OnThreadEnd(i32 result) override;
    u32 AskLanguage(sUninstallContext& context, u32 preselected) override;
    bool Confirm(u32 stringIndex) override;
    bool AskRelease(const char* path) override;
};

class cUninstallInitUI : public cJobForm {
public:
    sUninstallContext* context;
    explicit cUninstallInitUI(sUninstallContext* c);
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;
};

// The form's result: 0 when the package was removed, else 1; 0 without the
// form's table (no window then).
i32 RunUninstallForm(sUninstallContext& context, cChildElement* parent);
// 1 for a missing or empty codename, else the form's result.
i32 RunUninstallVerb(const char* codename, cChildElement* parent);

#endif
