// A scratch folder for one fuzzing process, removed when it exits.
#pragma once

#include <string>

// The folder, made on first use under $TMPDIR (or /tmp).
const std::string& FuzzFolder();

// Writes `size` bytes to `name` in the folder and returns the file's path.
std::string WriteFuzzFile(const char* name, const unsigned char* data, std::size_t size);
