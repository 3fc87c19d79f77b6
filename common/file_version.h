// The running executable's version, read from the version block it carries (the About box and
// vastelle-cli --version show it).
#pragma once

#include "platform/cstring.h"

// The file version as "major.minor.build.revision", or empty when there is no block.
CString GetFileVersionString();
