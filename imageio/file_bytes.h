// A file's bytes in and out of memory. imageio links no Qt (the command-line tool uses it
// without), so the replace-by-rename that QSaveFile would give is written with POSIX calls.
#pragma once

#include <string>
#include <vector>

// Reads the whole file, as large as it was when opened; false when it cannot be opened or read,
// and at once for anything but a regular file (a folder, a pipe, a device).
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes);

// Writes `bytes` as the file at `path` and returns 0, or the errno of the failure. An existing
// file is replaced only once the new contents are complete on disk (a new file beside it,
// renamed over it), keeping its owner, mode and any link to it. Where no new file can be
// created in its folder but the file itself may be written, the bytes go into it in place,
// after the space for them has been reserved. Devices and pipes are written directly.
int ReplaceFileContents(const std::string& path, const std::vector<unsigned char>& bytes);

// The sentence that says why a write failed with this errno.
std::string WriteFailureReason(int error);
