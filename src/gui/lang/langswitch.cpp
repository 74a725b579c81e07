/*
 * Keeps the list of language providers and switches the interface language by walking it. A
 * provider enters the list in its constructor and leaves it in its destructor, while SetLanguage
 * loads one pack per provider into the shared UI store. Since tables are merged by name, a
 * provider later in the list replaces a table of the same name from an earlier one.
 */
#include "langswitch.h"

#include "base/lists.h"

namespace {

struct sLangProviderNode {
    cLibLang* provider;
    sLangProviderNode* next;
    sLangProviderNode() : provider(0), next(0) {}
};

struct sLangProviderList : sValueList<sLangProviderNode> {};

// Made by the first registration; being a function's static it is gone
// only after every provider made before it.
sLangProviderList& Providers()
{
    static sLangProviderList list;
    return list;
}

u32 g_language = kLangNone;

} // namespace

cLibLang::cLibLang()
{
    sLangProviderList& list = Providers();
    for (sLangProviderNode* n = list.first; n; n = n->next)
        if (n->provider == this)
            return;
    sLangProviderNode* node = new (std::nothrow) sLangProviderNode;
    if (!node)
        return;
    node->provider = this;
    list.Append(node);
}

cLibLang::~cLibLang()
{
    sLangProviderList& list = Providers();
    sLangProviderNode* prev = 0;
    for (sLangProviderNode* n = list.first; n; prev = n, n = n->next) {
        if (n->provider != this)
            continue;
        if (prev)
            prev->next = n->next;
        else
            list.first = n->next;
        // The tail must not keep pointing at the node deleted below; it becomes null when the list
        // is now empty.
        if (list.last == n)
            list.last = prev;
        delete n;
        return;
    }
}

cLibLang* GetLangProvider(u32 index)
{
    for (sLangProviderNode* n = Providers().first; n; n = n->next, --index)
        if (index == 0)
            return n->provider;
    return 0;
}

bool SetLanguage(u32 id)
{
    bool result = true;
    sStringStore& store = GetUIStringStore();
    for (sLangProviderNode* n = Providers().first; n; n = n->next) {
        cLibLang* p = n->provider;
        u32 lang = id;
        if (!p->HasLanguage(lang))
            lang = p->GetDefaultLanguage();
        // Asked again because the default can be missing as well. Such a provider makes the result
        // false, but the loop goes on so that the others still switch.
        if (!p->HasLanguage(lang)) {
            result = false;
            continue;
        }
        const u64 size = p->GetPackSize(lang);
        const void* data = p->GetPackData(lang);
        if (!LoadLangContainer(data, (u32)size, &store))
            result = false;
    }
    g_language = id;
    return result;
}

u32 GetLanguage()
{
    return g_language;
}

bool SetDefaultLanguage()
{
    cLibLang* first = GetLangProvider(0);
    if (!first)
        return false;
    return SetLanguage(first->GetDefaultLanguage());
}
