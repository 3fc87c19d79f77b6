// Process and file-system services: module path, short names, last error, memory. (Wide paths to
// and from this file system's bytes: platform/codepage.h.)
#pragma once

#include "cstring.h"
#include "wintypes.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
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

using DWORDLONG = unsigned long long;

struct MEMORYSTATUSEX {
    DWORD dwLength; // set to sizeof(MEMORYSTATUSEX) before the call
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};

// Physical memory as the kernel counts it (/proc/meminfo): available is what can be had without
// swapping, page cache that can be dropped included. The page-file figures add swap; the virtual
// ones are the address space. False with ERROR_INVALID_PARAMETER when dwLength is wrong.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
