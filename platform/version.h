// Version information of executable files: the version block a program carries, read from the
// file itself. Here the block lives in an ELF section of its own (".vastelle_version").
#pragma once

#include "platform/wintypes.h"

struct VS_FIXEDFILEINFO {
    DWORD dwSignature = 0;
    DWORD dwStrucVersion = 0;
    DWORD dwFileVersionMS = 0;
    DWORD dwFileVersionLS = 0;
    DWORD dwProductVersionMS = 0;
    DWORD dwProductVersionLS = 0;
    DWORD dwFileFlagsMask = 0;
    DWORD dwFileFlags = 0;
    DWORD dwFileOS = 0;
    DWORD dwFileType = 0;
    DWORD dwFileSubtype = 0;
    DWORD dwFileDateMS = 0;
    DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO layout");

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 0x00000001;
constexpr DWORD VFT2_UNKNOWN = 0x00000000;

// Name of the section that holds the block in an executable.
constexpr const char* kVersionSectionName = ".vastelle_version";

// Size of the version block of the file at `path`, or 0 (no such file, not an ELF file, or no
// version section). `handle`, if given, is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle);
// Copies up to `size` bytes of the file's version block into `data`.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, void* data);
// Finds a value in a version block: "\\" gives the VS_FIXEDFILEINFO, a path such as
// "\\StringFileInfo\\040904b0\\ProductName" a string (length in characters, terminator
// included), "\\VarFileInfo\\Translation" the translation words (length in bytes). The pointer
// points into `block`.
BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length);
