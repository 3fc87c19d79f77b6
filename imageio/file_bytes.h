// A file's bytes in and out of memory. imageio links no Qt (the command-line tool uses it
// without), so the replace-by-rename that QSaveFile would give is written with POSIX calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads the whole file, as large as it was when opened; false when it cannot be opened or read,
// and at once for anything but a regular file (a folder, a pipe, a device).
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes);

// How many bytes of a file to read in all, from its first bytes (kHeadBytes of them, or the
// whole file when it is shorter) and its size.
using BytesWanted =
    std::function<std::uint64_t(const std::vector<unsigned char>& head, std::uint64_t fileSize)>;
constexpr std::size_t kHeadBytes = 64 * 1024;

// Reads as ReadWholeFile does, but beyond the first kHeadBytes only as far as `wanted` says: a
// picture's header tells how much of a file it can need.
bool ReadFileAsNeeded(const std::string& path, std::vector<unsigned char>& bytes,
                      const BytesWanted& wanted);

// ReplaceFileContents' answer when a file exists in a folder that takes no new file: replacing it
// would mean writing over it, which a crash midway turns into the loss of both pictures.
constexpr int kCannotReplaceSafely = -1;

// Writes `bytes` as the file at `path` and returns 0, or the errno of the failure, or
// kCannotReplaceSafely. The bytes go to a new file beside it that is renamed into place once
// complete on disk, keeping an existing file's owner, mode and any link to it. Without `replace`
// an existing file stays and EEXIST is returned, also for one that appears while writing.
// Devices and pipes are written directly. Files of ours that a killed process left in the
// folder are removed after a day.
int ReplaceFileContents(const std::string& path, const std::vector<unsigned char>& bytes,
                        bool replace = true);

// The sentence that says why a write failed with this errno.
std::string WriteFailureReason(int error);
