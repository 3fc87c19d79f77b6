// Process services: the last error, the executable's own path and module handle.
#include "system.h"

#include "codepage.h"
#include "executable_path.h"
#include "unsupported.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// One value per thread, so a failure on one thread does not overwrite the error another is about
// to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size) {
    if (module != nullptr)
        WarnUnsupported(kLogSystem, "file names of modules other than the executable");
    if (module != nullptr || !buffer || size == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    std::u16string wide = GetExecutablePath().Str();
    if (wide.empty()) {
        buffer[0] = u'\0';
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // One place is kept for the terminator; size 0 was refused above, so size - 1 cannot wrap. A
    // path of 10 characters with size 8 copies 7 and returns 8; with size 11 it copies and returns
    // 10.
    DWORD count = static_cast<DWORD>(std::min<size_t>(wide.size(), size - 1));
    std::copy_n(wide.data(), count, buffer);
    buffer[count] = u'\0';
    SetLastError(count < wide.size() ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
    return count < wide.size() ? size : count;
}

// The handle only serves as a non-null token: GetModuleFileNameW wants null for the executable and
// refuses this value.
HMODULE GetModuleHandleW(const WCHAR* name) {
    // Only the executable itself is a module here; any non-null handle stands for it.
    static char self;
    if (name)
        WarnUnsupported(kLogSystem, "modules by name");
    return name ? nullptr : reinterpret_cast<HMODULE>(&self);
}

DWORD GetShortPathNameW(const WCHAR*, WCHAR* buffer, DWORD size) {
    // Leaves an empty string for a caller that reads the buffer without checking the result.
    if (buffer && size > 0)
        buffer[0] = u'\0';
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    unsigned long long total = 0, available = 0, swapTotal = 0, swapFree = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1)
            total = kb * 1024;
        else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            available = kb * 1024;
        else if (std::sscanf(line, "SwapTotal: %llu kB", &kb) == 1)
            swapTotal = kb * 1024;
        else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1)
            swapFree = kb * 1024;
    }
    std::fclose(file);
    if (total == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    available = std::min(available, total);
    status->dwMemoryLoad = static_cast<DWORD>(100 - available * 100 / total);
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    status->ullTotalPageFile = total + swapTotal;
    status->ullAvailPageFile = available + swapFree;
    status->ullTotalVirtual = 1ULL << 47; // a 64-bit process's user space
    status->ullAvailVirtual = status->ullTotalVirtual;
    status->ullAvailExtendedVirtual = 0;
    return 1;
}
