#include "imageio/file_bytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when the scope ends, unless it was closed on purpose.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // 0, or the errno of a failed close (where some file systems report a failed write).
    int Close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// 0, or the errno of the write that failed.
int WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    const unsigned char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

int Fsync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A device or a pipe has no folder entry to replace: it is written as it is. No reader on a
// pipe fails at once rather than hanging the save.
int WriteToSpecialFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    int error = WriteAll(file.get(), bytes);
    int closed = file.Close();
    return error ? error : closed;
}

// Hidden files of our own beside the one being written: ".vastelle-" + 8 lower-case hex digits +
// "-" + the name's first kTemporaryNameBytes bytes (at least one) + ".part".
constexpr char kTemporaryPrefix[] = ".vastelle-";
constexpr char kTemporarySuffix[] = ".part";
constexpr size_t kTemporaryNameBytes = 200;
// Older than this, a temporary file of ours is left over from a process that died.
constexpr time_t kStaleSeconds = 24 * 60 * 60;

// Exactly the names ReplaceFileContents makes: anything else in the folder is someone else's.
bool IsTemporaryName(const char* name) {
    const size_t length = std::strlen(name);
    const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    const size_t fixed = prefix + 9 + suffix;
    if (length < fixed + 1 || length > fixed + kTemporaryNameBytes ||
        std::strncmp(name, kTemporaryPrefix, prefix) != 0 ||
        std::strcmp(name + length - suffix, kTemporarySuffix) != 0 || name[prefix + 8] != '-')
        return false;
    for (size_t i = prefix; i < prefix + 8; ++i) {
        const char c = name[i];
        if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'f'))
            return false;
    }
    return true;
}

// Removes what a killed save left in `folder`, once per folder and process.
void RemoveStaleTemporaries(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!done.insert(folder).second)
            return;
    }
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && now - info.st_mtime > kStaleSeconds)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// Puts the finished temporary file in place of `target`. Without `replace` the name must still be
// free at that moment: the kernel's no-replace rename, else a hard link, which fails on an
// existing name just the same.
int MoveIntoPlace(const std::string& temporary, const std::string& target, bool replace) {
    if (replace)
        return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(temporary.c_str(), target.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    // A file system with neither: the name is checked just before, which leaves a moment.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0)
        return EEXIST;
    return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

// The folder's entry for the new file reaches the disk too, not only its contents.
void SyncFolder(const std::string& folder) {
    FileDescriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
    return ReadFileAsNeeded(
        path, bytes, [](const std::vector<unsigned char>&, std::uint64_t size) { return size; });
}

bool ReadFileAsNeeded(const std::string& path, std::vector<unsigned char>& bytes,
                      const BytesWanted& wanted) {
    // Without O_NONBLOCK, opening a pipe waits for a writer, for ever if none comes.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return false;
    // A pipe, a device or a folder has no end to read to (/dev/zero never ends). A link to a
    // file was followed by open.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;

    // What the file held when opened: a file that grows meanwhile is not followed, and one that
    // shrinks gives what is left.
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    size_t done = 0;
    auto readUpTo = [&](std::uint64_t end) {
        bytes.resize(static_cast<size_t>(end));
        while (done < bytes.size()) {
            ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        bytes.resize(done);
        return true;
    };
    if (!readUpTo(std::min<std::uint64_t>(size, kHeadBytes)) ||
        (done == kHeadBytes &&
         !readUpTo(std::max<std::uint64_t>(done, std::min(size, wanted(bytes, size)))))) {
        bytes.clear();
        return false;
    }
    return true;
}

int ReplaceFileContents(const std::string& path, const std::vector<unsigned char>& bytes,
                        bool replace) {
    std::string target = path;
    struct stat linkInfo {};
    if (::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // Write through a link to its file, and keep the link.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (resolved) {
            target = resolved;
            std::free(resolved);
        } else if (errno != ENOENT) {
            return errno;
        }
    }
    struct stat info {};
    bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return EISDIR;
    if (exists && !replace)
        return EEXIST;
    if (exists && !S_ISREG(info.st_mode))
        return WriteToSpecialFile(target, bytes);

    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return EISDIR;
    RemoveStaleTemporaries(folder);

    static std::atomic<unsigned> counter{0};
    std::minstd_rand random(
        static_cast<unsigned>(::getpid()) * 2654435761u ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        counter.fetch_add(1));
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char middle[16];
        std::snprintf(middle, sizeof middle, "%08x-", static_cast<unsigned>(random()));
        temporary = folder + kTemporaryPrefix + middle + name.substr(0, kTemporaryNameBytes) +
                    kTemporarySuffix;
        // New files get the usual permissions: 0666 less the umask.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno == EEXIST)
            continue;
        int error = errno;
        // Writing over the file itself could lose both the old and the new picture.
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return kCannotReplaceSafely;
        return error;
    }
    if (fd < 0)
        return EEXIST;
    FileDescriptor file(fd);

    if (exists) {
        // The replacement keeps the old file's owner and mode where the system lets us; a
        // file system without them still gets the new contents.
        int owned = ::fchown(file.get(), info.st_uid, info.st_gid);
        int moded = ::fchmod(file.get(), info.st_mode & 07777);
        static_cast<void>(owned);
        static_cast<void>(moded);
    }

    int error = WriteAll(file.get(), bytes);
    if (!error)
        error = Fsync(file.get());
    int closed = file.Close();
    if (!error)
        error = closed;
    if (!error)
        error = MoveIntoPlace(temporary, target, replace);
    if (error)
        ::unlink(temporary.c_str());
    else
        SyncFolder(folder);
    return error;
}

std::string WriteFailureReason(int error) {
    switch (error) {
    case ENOSPC:
        return "No space left on the device.";
    case EDQUOT:
        return "The disk quota is used up.";
    case EACCES:
    case EPERM:
        return "Permission denied.";
    case ENOENT:
        return "The folder does not exist.";
    case ENOTDIR:
        return "A part of the path is not a folder.";
    case EISDIR:
        return "A folder has that name.";
    case EROFS:
        return "The file system is read-only.";
    case EFBIG:
        return "The file would be larger than allowed.";
    case ENAMETOOLONG:
        return "The name is too long.";
    default:
        break;
    }
    char buffer[256];
    const char* text = ::strerror_r(error, buffer, sizeof buffer); // the GNU form
    return std::string(text) + ".";
}
