/*
 * Gives each thread its own refusal record, so concurrent readers cannot overwrite each other's.
 */
#include "refusal.h"

sRefusal& ThreadRefusal()
{
    static thread_local sRefusal refusal;
    return refusal;
}
