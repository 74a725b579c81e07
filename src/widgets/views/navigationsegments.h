// The segments a navigation bar shows for a path: one per component, each
// with its name and the text of the path up to and including it, numbered
// from 1 (from 2 after a leading "/", whose own segment 1 is optional).
#ifndef KV_WIDGETS_VIEWS_NAVIGATIONSEGMENTS_H
#define KV_WIDGETS_VIEWS_NAVIGATIONSEGMENTS_H

#include "base/avltree.h"

struct sNavigationSegment {
    _guardchar<char> name;
    _guardchar<char> path;
};

struct tNavigationSegmentTag : sAvlTag<sNavigationSegment> {};
// Segment id -> segment; made with a depth budget of kNavigationSegmentDepth.
typedef _avltree<i32, tNavigationSegmentTag> tNavigationSegments;
enum { kNavigationSegmentDepth = 512 };

// Empties out and fills it with the segments of path (null: none). Runs
// of "/" separate components, so "a//b/" gives a (path "a") and b (path
// "a//b"). With rootSegment a path that begins with "/" gets segment 1
// {"/", "/"}. False when memory could not be had.
bool SplitNavigationPath(const char* path, bool rootSegment, tNavigationSegments& out);

#endif
