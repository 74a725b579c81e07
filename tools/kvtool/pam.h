// Pictures written as PAM files (top-down RGBA, 16 bits a sample for a
// 16-bit picture), the form in which kvtool hands decoded pixels to outside
// checks.
#ifndef KVTOOL_PAM_H
#define KVTOOL_PAM_H

#include "pictures/pictbase.h"

#include <string>

bool kvWritePam(const std::string& path, cPictBase* pict);

#endif
