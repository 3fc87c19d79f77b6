// Process and file-system services: module path, short names, last error. (Wide paths to and
// from this file system's bytes: platform/codepage.h.)
#pragma once

#include "cstring.h"
#include "wintypes.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

DWORD GetLastError();
void SetLastError(DWORD error);

// The running executable's path (module must be null). Returns the length copied, without the
// terminator; a path longer than the buffer is cut to size - 1 characters. GetExecutablePath
// (executable_path.h) has no such limit.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size);
HMODULE GetModuleHandleW(const WCHAR* name);

// There are no short (8.3) names here: the call always fails with ERROR_NOT_SUPPORTED.
DWORD GetShortPathNameW(const WCHAR* longPath, WCHAR* buffer, DWORD size);
