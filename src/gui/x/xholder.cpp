/*
 * Passes window calls on to the translator, a member that lives and dies with the holder.
 */
#include "xholder.h"

cXWHolder::cXWHolder() {}

cXWHolder::~cXWHolder() {}

u32 cXWHolder::GetKind()
{
    return kKindX;
}

void cXWHolder::DestroyWindow()
{
    // The qualified name calls the cXWnd version directly, without virtual dispatch.
    translator.cXWnd::Destroy();
}

cWindowRequestTarget* cXWHolder::GetRequestTarget()
{
    return &translator;
}

void cXWHolder::Release(bool forgetElement)
{
    // Must precede the delete, which destroys the translator too.
    if (forgetElement)
        translator.DetachElement();
    delete this;
}
