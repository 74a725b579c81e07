/*
 * Default answers for a window maker without off-screen canvases or screen size, plus deletion of
 * the remaining holders.
 */
#include "windowmaker.h"

cWindowMaker::cWindowMaker() : stringStore(0), scaleProvider(0) {}

cCanvas* cWindowMaker::CreateOffscreenCanvas(i32, i32)
{
    return 0;
}

bool cWindowMaker::GetScreenSize(i32*)
{
    return false;
}

cWindowMaker::~cWindowMaker()
{
    ListDeleteAll(holders);
}
