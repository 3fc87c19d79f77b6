/*
 * Walks a folder depth first and gathers its picture files: a folder's own entries are read to the
 * end before any of its sub-folders is opened. A folder that can't be listed is noted in the same
 * result the images go into, so one failure never ends the walk.
 */
#include "pipeline/folder_images.h"

#include "imageio/image_format.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void AddFolder(const fs::path& folder, bool recursive, FolderImages& found) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        found.unreadable.push_back(folder);
        return;
    }
    std::vector<fs::path> subfolders;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::error_code typeError;
        if (recursive && it->is_directory(typeError) && !it->is_symlink(typeError))
            subfolders.push_back(it->path());
        else if (it->is_regular_file(typeError) &&
                 HasReadableExtension(it->path().filename().string()))
            found.images.push_back(it->path());
    }
    // A failed increment() leaves the end iterator, so the loop can finish without reaching its
    // break. Images and sub-folders met before the failure are kept.
    if (error)
        found.unreadable.push_back(folder);
    for (const fs::path& sub : subfolders)
        AddFolder(sub, recursive, found);
}

} // namespace

FolderImages ListFolderImages(const fs::path& folder, bool recursive) {
    FolderImages found;
    AddFolder(folder, recursive, found);
    std::sort(found.images.begin(), found.images.end());
    return found;
}
