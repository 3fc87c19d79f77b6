// The images of a folder, as the window opens them and vastelle-cli enlarges them.
#pragma once

#include <filesystem>
#include <vector>

struct FolderImages {
    std::vector<std::filesystem::path> images; // sorted by name
    // Folders (the named one or a sub-folder) whose listing failed part way or at once.
    std::vector<std::filesystem::path> unreadable;
};

// The files of `folder` with an extension the program reads, in any case; with `recursive` those
// of its sub-folders too. Links to folders are not followed, so a loop of links cannot make the
// walk endless.
FolderImages ListFolderImages(const std::filesystem::path& folder, bool recursive);
