// The removal form: a small modal form whose job removes the manager
// itself after asking, and ends with a message for the job's status.
#ifndef KV_APP_REMOVEFORM_H
#define KV_APP_REMOVEFORM_H

#include "app/jobform.h"
#include "app/removeverb.h"

#define KV_REMOVE_TABLE "zudo::rem"

class cRemoverUI;

class cRemoverJob : public cJob, public cRemoveHost {
public:
    cRemoverUI* form;
    _guardchar<char> fallbackPath;
    cRemoverJob(cRemoverUI* f, const char* fallback) : form(f) { fallbackPath.Assign(fallback); }
    i32 Run() override;
    void OnThreadEnd(i32 result) override;
    bool Confirm(u32 stringIndex) override;
};

class cRemoverUI : public cJobForm {
public:
    explicit cRemoverUI(const char* fallbackPath);
    bool HandleAction(cChildElement* sender, cChildAction* action) override;
    const char* GetResourceNamespace() override;
};

// True when the form ended with the manager removed (result 1); false
// without the form's table.
bool RunRemoverForm(const char* fallbackPath, cChildElement* parent);
// The verb: 0 when the manager was removed, else 1. The fallback, deleted
// when no manager is installed, is the running program's own file.
i32 RunRemoveVerb();

#endif
