#include "imageio/file_bytes.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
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

// Overwrites a file whose folder takes no new files. The space is reserved first, so a full
// disk fails before the old contents are touched; what remains is a failing disk mid-write.
int WriteInPlace(const std::string& path, const std::vector<unsigned char>& bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0)
        return errno;
    if (!bytes.empty() &&
        ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0) {
        int error = errno;
        if (error != EOPNOTSUPP && error != ENOSYS && error != EINVAL)
            return error;
    }
    int error = WriteAll(file.get(), bytes);
    if (!error && ::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0)
        error = errno;
    if (!error)
        error = Fsync(file.get());
    int closed = file.Close();
    return error ? error : closed;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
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
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            bytes.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return true;
}

int ReplaceFileContents(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::string target = path;
    struct stat linkInfo {};
    if (::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // Write through a link to its file, as writing in place would, and keep the link.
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
    if (exists && !S_ISREG(info.st_mode))
        return WriteToSpecialFile(target, bytes);

    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return EISDIR;

    static std::atomic<unsigned> counter{0};
    std::minstd_rand random(
        static_cast<unsigned>(::getpid()) * 2654435761u ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        counter.fetch_add(1));
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        temporary = folder + "." + name.substr(0, 200) + suffix;
        // New files get the usual permissions: 0666 less the umask.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno == EEXIST)
            continue;
        int error = errno;
        // The folder takes no new file, but the file itself may still be writable.
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            int inPlace = WriteInPlace(target, bytes);
            return inPlace == EACCES || inPlace == EPERM || inPlace == EROFS ? error : inPlace;
        }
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
    if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error)
        ::unlink(temporary.c_str());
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
