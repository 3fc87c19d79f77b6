/*
 * Reads the running executable's version resource and formats its four numbers. A failure at any
 * step gives an empty string.
 */
#include "common/file_version.h"

#include "platform/executable_path.h"
#include "platform/version.h"

#include <vector>

CString GetFileVersionString() {
    const CString path = GetExecutablePath();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return CString();
    std::vector<BYTE> buffer(size, 0);
    if (!GetFileVersionInfoW(path, 0, size, buffer.data()))
        return CString();
    void* value = nullptr;
    UINT length = 0;
    // The "\\" query asks for the root block; the result points into buffer, which must outlive
    // its use.
    if (!VerQueryValueW(buffer.data(), u"\\", &value, &length) || !value)
        return CString();
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two numbers, high word first: 0x00010002 gives "1.2".
    return FormatString(u"%u.%u.%u.%u", HIWORD(info->dwFileVersionMS),
                        LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                        LOWORD(info->dwFileVersionLS));
}
