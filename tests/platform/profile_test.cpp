// Settings kept in a file the user may have made something else: a link to a device or a pipe
// keeps them from being written (and must not hold up the start); a link to a regular file is
// followed, the link kept.
#include "platform/mfc.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::setenv("XDG_CONFIG_HOME", m_folder.path().c_str(), 1), 0);
        fs::create_directories(m_folder / "Company");
        m_app.SetRegistryKey(u"Company");
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    fs::path File() const { return m_folder / "Company" / "Program.conf"; }

    vtest::TempFolder m_folder{"profile"};
    CWinApp m_app{u"Program"};
};

TEST_F(ProfileTest, NothingButARegularFileIsReadOrWritten) {
    const fs::path fifo = m_folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(m_folder / "folder");
    struct Case {
        const char* name;
        fs::path target; // what the settings file is a link to; empty: the pipe itself
    };
    for (const Case& c : {Case{"a pipe", {}}, Case{"a link to a pipe", fifo},
                          Case{"a link to a folder", m_folder / "folder"}}) {
        SCOPED_TRACE(c.name);
        fs::remove(File());
        if (c.target.empty())
            ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
        else
            fs::create_symlink(c.target, File());
        const fs::file_status before = fs::symlink_status(File());
        ::testing::internal::CaptureStderr();
        // Reading a pipe waited for a writer for ever.
        EXPECT_EQ(m_app.GetProfileInt(u"Window", u"Left", 7), 7u);
        EXPECT_EQ(m_app.GetProfileString(u"Window", u"Name", u"none"), CString(u"none"));
        EXPECT_FALSE(m_app.WriteProfileInt(u"Window", u"Left", 3));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, "Settings are not kept: " + File().string() + " is not a regular file.\n");
        EXPECT_EQ(fs::symlink_status(File()).type(), before.type());
        EXPECT_EQ(fs::status(File()).type(),
                  c.target.empty() ? fs::file_type::fifo : fs::status(c.target).type());
    }
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(ProfileTest, ALinkToARegularFileIsFollowedAndKept) {
    const fs::path real = m_folder / "elsewhere.conf";
    { std::ofstream(real) << "[Window]\nLeft=5\n"; }
    fs::create_symlink(real, File());
    EXPECT_EQ(m_app.GetProfileInt(u"Window", u"Left", 0), 5u);
    EXPECT_TRUE(m_app.WriteProfileInt(u"Window", u"Left", 9));
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(fs::read_symlink(File()), real);
    EXPECT_EQ(m_app.GetProfileInt(u"Window", u"Left", 0), 9u);
    std::ifstream in(real);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Left=9"), std::string::npos) << text;
}

} // namespace
