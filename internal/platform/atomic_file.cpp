/*
 * WriteFileAtomically writes to a randomly named temporary file beside the target, sets its mode,
 * syncs and closes it, renames it over the target, and then syncs the directory. Every failure
 * before the rename completes removes the temporary file, so the target keeps its old content.
 */
#include "internal/platform/atomic_file.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace zqplatform {

namespace {

zqoutput::Status Errno(const std::string& op, const std::string& file, int err) {
    return zqoutput::Status::Plain(fmt::format("{} {}: {}", op, file, std::strerror(err)));
}

// "conf" gives ".", "/conf" gives "/", and "/etc/a/conf" gives "/etc/a".
std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

zqoutput::Status WriteFileAtomically(const std::string& path, const std::string& data, mode_t mode) {
    const std::string dir = DirOf(path);
    std::random_device rd;
    // Eight hex digits from random_device; O_EXCL makes a name that already exists fail instead of
    // reusing it, and O_NOFOLLOW refuses a symbolic link at that name.
    const std::string tmp = fmt::format("{}.tmp-{:08x}", path, rd());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return Errno("open", tmp, errno);
    }
    // Used only while the descriptor is still open; after a close failure the temporary file is
    // removed directly, so the descriptor is not closed twice.
    auto fail = [&](const std::string& op, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return Errno(op, tmp, err);
    };
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    // The umask must not narrow the mode the caller asked for.
    if (::fchmod(fd, mode) != 0) {
        return fail("chmod", errno);
    }
    if (::fsync(fd) != 0) {
        return fail("sync", errno);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Errno("close", tmp, err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return Errno("rename", tmp, err);
    }
    // The rename itself lasts only once the directory is on disk.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened is skipped; the rename has already happened.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace zqplatform
