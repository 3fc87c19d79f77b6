// The running executable's own path. An addition of ours, not a Windows call: the
// Windows-shaped GetModuleFileNameW takes a buffer of a size guessed in advance and cuts a
// longer path, where this one has no limit, so a program installed in a deep folder still
// finds its version block, models and codecs.
#pragma once

#include "cstring.h"

// The path of the running executable as the system resolved it (links followed); empty when it
// cannot be read.
CString GetExecutablePath();
