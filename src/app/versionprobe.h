// Asks an installed manager for its version: the program at a path is run
// with the verb "version" and its first line read as 16 hexadecimal
// digits, the packed version with the major field first.
#ifndef KV_APP_VERSIONPROBE_H
#define KV_APP_VERSIONPROBE_H

#include "base/types.h"

// How long the probed program has to answer before it is killed.
const i32 kVersionProbeTimeoutMs = 10000;
// The longest line read.
const u32 kVersionProbeLineMax = 99;

// The version the program prints, or all ones when it prints none: not a
// regular file, not started, silent, a line shorter than 16 characters or
// not hexadecimal, no answer in time. Under raised privileges only a file
// owned by root that group and others cannot write is run.
u64 ProbeInstalledManagerVersion(const char* path);

#endif
