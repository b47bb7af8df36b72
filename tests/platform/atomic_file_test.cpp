/*
 * Exercises WriteFileAtomically on real files in a fresh temporary directory. The target must end
 * up with the asked permission bits despite the process umask, and no temporary file may remain
 * after a write. A failure must report the system's error text and leave any earlier content
 * untouched.
 */
#include "internal/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "tests/platform/temp_dir.h"

namespace zqplatform {
namespace {

using platform_test::TempDir;
namespace fs = std::filesystem;

// Counts the directory's entries; a count of one proves that no temporary sibling file remains.
size_t EntryCount(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileAtomically, CreatesAndReplacesWithTheAskedMode) {
    TempDir dir;
    const std::string path = dir.str() + "/zorqa.conf";
    // With umask 077, a plain create would lose the group and other bits. Getting 0644 back shows
    // the requested mode is applied regardless of the umask.
    mode_t old_umask = ::umask(077);
    ASSERT_TRUE(WriteFileAtomically(path, "first", 0644).ok());
    ::umask(old_umask);
    EXPECT_EQ(dir.Read("zorqa.conf"), "first");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);

    ASSERT_TRUE(WriteFileAtomically(path, "second, longer", 0600).ok());
    EXPECT_EQ(dir.Read("zorqa.conf"), "second, longer");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    EXPECT_EQ(EntryCount(dir.path()), 1U);  // no temporary file left
}

TEST(WriteFileAtomically, MissingDirectoryFailsWithTheSystemText) {
    TempDir dir;
    auto s = WriteFileAtomically(dir.str() + "/conf/zorqa.conf", "x", 0600);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), 2);
    // The failing open names a sibling path, the target plus a .tmp- suffix, and the code is 2,
    // matching the "No such file or directory" text.
    EXPECT_EQ(s.message().rfind("open " + dir.str() + "/conf/zorqa.conf.tmp-", 0), 0U) << s.message();
    EXPECT_NE(s.message().find(": No such file or directory"), std::string::npos);
}

// A full disk (here: the file-size limit) leaves the old file whole and no temporary behind.
TEST(WriteFileAtomically, FullDiskKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.str() + "/zorqa.conf";
    ASSERT_TRUE(WriteFileAtomically(path, "old content", 0600).ok());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the test process. With the signal
    // ignored, the write fails instead with "File too large".
    auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler are restored before any assertion, so a failing check cannot leave
    // the process restricted.
    auto s = WriteFileAtomically(path, std::string(100000, 'n'), 0600);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);

    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.message().find(": File too large"), std::string::npos) << s.message();
    EXPECT_EQ(dir.Read("zorqa.conf"), "old content");
    EXPECT_EQ(EntryCount(dir.path()), 1U);
}

}  // namespace
}  // namespace zqplatform
