// Saves that the system refuses: a full disk, a folder that takes no new files. The tests
// run as root in CI, where permission bits stop nothing, so they build real obstacles: a tiny
// file system mounted for the test, and a thread that gives up root's right to ignore
// permissions.
#include "imageio/image_file.h"
#include "tests/support/image_files.h"

#include "platform/codepage.h"
#include "tests/support/files.h"
#include "tests/support/tiny_file_system.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vtest::ReadBytes;
using vtest::TempFolder;
using vtest::TinyFileSystem;
using vtest::WriteBytes;

CString Wide(const fs::path& path) {
    return CString(Utf8ToUtf16(path.string()));
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Noise does not compress: its PNG is about as large as its pixels.
cv::Mat Noise(int side) {
    cv::Mat image(side, side, CV_8UC3);
    cv::randu(image, 0, 256);
    return image;
}

std::vector<uchar> SmallPng() {
    std::vector<uchar> bytes;
    cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), bytes);
    return bytes;
}

// Runs `body` on a thread of its own that does not have root's rights to write, read and
// change files regardless of their permission bits (capabilities belong to a thread).
template <class Body> bool RunWithoutOverridingPermissions(Body body) {
    bool dropped = false;
    std::thread worker([&] {
        if (::geteuid() == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (::syscall(SYS_capget, &header, data) != 0)
                return;
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                data[cap / 32].effective &= ~(1u << (cap % 32));
            if (::syscall(SYS_capset, &header, data) != 0)
                return;
        }
        dropped = true;
        body();
    });
    worker.join();
    return dropped;
}

// A save that does not fit on the disk says so and leaves the old file as it was.
TEST(SaveFailure, FullFileSystemSaysSoAndKeepsTheOldFile) {
    TinyFileSystem disk;
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    const fs::path target = disk.path() / "photo.png";
    const std::vector<uchar> old = SmallPng();
    WriteBytes(target, old);

    std::string error;
    EXPECT_FALSE(vtest::SavePixels(Wide(target), Noise(200), error)); // ~120 KB
    EXPECT_EQ(error, "Couldn't write the file. No space left on the device.");
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(Listing(disk.path()), std::vector<std::string>{"photo.png"});

    // A result that fits is saved on the same disk afterwards.
    error.clear();
    EXPECT_TRUE(vtest::SavePixels(Wide(target), Noise(60), error)) << error;
}

TEST(SaveFailure, DeviceIsWrittenNotReplaced) {
    struct stat before {};
    if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode))
        GTEST_SKIP() << "no /dev/full";
    std::string error;
    EXPECT_FALSE(vtest::SavePixels(u"/dev/full", Noise(8), error));
    EXPECT_EQ(error, "Couldn't write the file. No space left on the device.");
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// Writing over a file in place could leave neither picture after a crash, so a folder that takes
// no new file refuses the save, even of a file that could itself be written.
TEST(SaveFailure, ClosedFolderRefusesToReplaceInPlace) {
    TempFolder folder;
    const fs::path target = folder.path() / "photo.png";
    WriteBytes(target, SmallPng());
    const fs::path locked = folder.path() / "locked.png";
    WriteBytes(locked, SmallPng());
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

    const cv::Mat image = Noise(40);
    bool saved = false, lockedSaved = true, newSaved = true;
    std::string error, lockedError, newError, probeError;
    bool dropped = RunWithoutOverridingPermissions([&] {
        // Permission bits must hold on this thread, or the test means nothing.
        const fs::path probe = folder.path() / "probe";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            probeError = "permission bits do not stop writes here";
            return;
        }
        saved = vtest::SavePixels(Wide(target), image, error);
        lockedSaved = vtest::SavePixels(Wide(locked), image, lockedError);
        newSaved = vtest::SavePixels(Wide(folder.path() / "new.png"), image, newError);
    });
    ::chmod(folder.path().c_str(), 0755);
    if (!dropped)
        GTEST_SKIP() << "cannot give up root's file rights on a thread";
    if (!probeError.empty())
        GTEST_SKIP() << probeError;

    EXPECT_FALSE(saved);
    EXPECT_EQ(error,
              "Vastelle cannot replace photo.png safely: the folder does not allow new files.");
    EXPECT_EQ(ReadBytes(target), SmallPng());
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    EXPECT_FALSE(lockedSaved);
    EXPECT_EQ(lockedError,
              "Vastelle cannot replace locked.png safely: the folder does not allow new files.");
    EXPECT_EQ(ReadBytes(locked), SmallPng());
    EXPECT_FALSE(newSaved);
    EXPECT_EQ(newError, "Couldn't write the file. Permission denied.");
    EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"locked.png", "photo.png"}));
}

} // namespace
