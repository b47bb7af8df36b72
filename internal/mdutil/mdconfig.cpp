/*
 * Keeps the MD bookkeeping file: loading it (an absent file is an empty configuration), decoding
 * its protobuf bytes, replacing it atomically through a temporary file in the same directory, and
 * removing a drive group. DeleteDG is the path here that takes ConfigLock: it locks, loads, edits
 * the configuration in memory with RemoveDG, then saves. The lock is released only when DeleteDG
 * returns, after the save. FileDescriptor and ConfigLock each own one descriptor and close it when
 * they go out of scope.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "internal/mdutil/helpers.h"
#include "internal/mdutil/mdutil.h"

namespace mdutil {

namespace fs = std::filesystem;
using zqoutput::Fail;
using zqoutput::Result;
using zqoutput::Status;

namespace {

// Used for both the new configuration file and the lock file; the umask still applies at creation.
constexpr mode_t k_new_file_mode = 0644;
// Used for each directory that make_directories creates.
constexpr mode_t k_new_dir_mode = 0755;

// Builds messages such as "write <path>: No space left on device" from a saved errno value.
Status errno_status(const std::string& what, const std::string& path, int err) {
    return Status::Plain(fmt::format("{} {}: {}", what, path, std::strerror(err)));
}

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    // Takes ownership of `fd`; a negative value (a failed mkostemp) is allowed, and the destructor
    // then closes nothing.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Returns -1 once close() has run.
    int get() const { return m_fd; }
    // Closes now so the caller sees the error close reports.
    int close() {
        // m_fd is reset so that the destructor does not close the same number again, which by then
        // may belong to another open file.
        int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

// Partial writes resume at the first unwritten byte, and a write interrupted by a signal is
// retried, so a success means every byte was handed to the kernel.
Status write_all(int fd, const std::string& bytes, const std::string& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno_status("write", path, errno);
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

// Creates `dir` and its missing parents with 0755 (less the umask), like mkdir -p.
Status make_directories(const std::string& dir) {
    // The path is rebuilt one component at a time, so "/etc/zorqa" tries "/", "/etc", then
    // "/etc/zorqa".
    fs::path current;
    for (const auto& part : fs::path(dir)) {
        current /= part;
        // EEXIST is accepted even when the existing entry is a plain file, which is why the final
        // stat checks that `dir` is really a directory.
        if (::mkdir(current.c_str(), k_new_dir_mode) != 0 && errno != EEXIST) {
            return errno_status("mkdir", current.string(), errno);
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return Status::Plain(fmt::format("mkdir {}: not a directory", dir));
    }
    return {};
}

// Makes the rename itself durable; a directory that cannot be synced is not an error
// worth losing the already written configuration over.
void sync_directory(const std::string& dir) {
    // An open failure is ignored on purpose; the configuration has already been renamed into
    // place.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// An exclusive inter-process lock, released when destroyed.
class ConfigLock {
public:
    // No lock at all where the lock directory does not exist (hosts without /var/lock).
    static Result<ConfigLock> Acquire(const std::string& path) {
        // The lock is held on this separate file, not on the configuration, so the configuration
        // can still be replaced by rename.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, k_new_file_mode);
        if (fd < 0) {
            // A missing lock directory yields a lock with descriptor -1, and the caller carries on
            // without serialisation.
            if (errno == ENOENT || errno == ENOTDIR) {
                return ConfigLock(-1);
            }
            return Fail(zqoutput::GeneralError(
                fmt::format("Failed to lock MD config: open {}: {}", path, std::strerror(errno))));
        }
        // Blocks until any other holder closes its descriptor; an interrupted wait is retried.
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int err = errno;
                ::close(fd);
                return Fail(zqoutput::GeneralError(
                    fmt::format("Failed to lock MD config: lock {}: {}", path, std::strerror(err))));
            }
        }
        return ConfigLock(fd);
    }
    // The source is left at -1, so only the moved-to object closes the descriptor and releases the
    // lock; this is what lets Acquire return the lock inside a Result.
    ConfigLock(ConfigLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;
    ConfigLock& operator=(ConfigLock&&) = delete;
    ~ConfigLock() {
        if (m_fd >= 0) {
            ::close(m_fd);  // closing releases the flock
        }
    }

private:
    // Private so that a ConfigLock can only come from Acquire.
    explicit ConfigLock(int fd) : m_fd(fd) {}
    int m_fd;
};

}  // namespace

Result<zqapi::MDConfig> LoadMDConfig(const Host& host) {
    const std::string path = common::HostPath(host.env, k_md_config_path);
    struct stat st {};
    // Only a missing file counts as an empty configuration; any other stat failure falls through
    // to the read, which reports it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        return zqapi::MDConfig();
    }
    auto bytes = read_whole_file(path);
    if (!bytes) {
        return Fail(bytes.error());
    }
    return DecodeMDConfig(*bytes, path);
}

// By protobuf's rules, zero bytes decode to an empty configuration.
Result<zqapi::MDConfig> DecodeMDConfig(std::string_view bytes, const std::string& path) {
    zqapi::MDConfig config;
    // protobuf takes an int length; a file beyond it is no configuration we wrote.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !config.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        // A decode failure does not say which field was at fault, only which file.
        return Fail(Status::Plain(fmt::format("decode {}: not a valid MD configuration", path)));
    }
    return config;
}

Status SaveMDConfig(const zqapi::MDConfig& config, const Host& host) {
    const std::string path = common::HostPath(host.env, k_md_config_path);
    std::string bytes;
    if (!config.SerializeToString(&bytes)) {
        return Status::Plain("encode MD config: serialization failed");
    }

    const std::string dir = fs::path(path).parent_path().string();
    if (Status made = make_directories(dir); !made.ok()) {
        return made;
    }

    // An existing file keeps its permission bits, including setuid, setgid and sticky; a file at
    // 0600 stays 0600.
    mode_t mode = k_new_file_mode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    }

    // mkostemp overwrites the six X characters in place, so afterwards temp_path holds the real
    // name. Being in the same directory keeps the rename on one filesystem.
    std::string temp_path = path + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temp_path.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return errno_status("open", temp_path, errno);
    }
    // Removes the temporary file before the error is returned; the FileDescriptor destructor then
    // closes any descriptor still open.
    auto fail = [&temp_path](Status status) {
        ::unlink(temp_path.c_str());
        return status;
    };
    // mkostemp creates the file with mode 0600, so the chosen mode has to be set explicitly.
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(errno_status("chmod", temp_path, errno));
    }
    if (Status written = write_all(fd.get(), bytes, temp_path); !written.ok()) {
        return fail(written);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at an empty file.
    if (::fsync(fd.get()) != 0) {
        return fail(errno_status("sync", temp_path, errno));
    }
    if (fd.close() != 0) {
        return fail(errno_status("close", temp_path, errno));
    }
    // Atomic replacement: readers see either the old file or the new one in full.
    if (::rename(temp_path.c_str(), path.c_str()) != 0) {
        return fail(errno_status("rename", path, errno));
    }
    sync_directory(dir);
    return {};
}

Status DeleteDG(std::uint32_t id, const Host& host) {
    // The lock lives until the function returns, so the load, the edit and the save all happen
    // under it.
    auto lock = ConfigLock::Acquire(common::HostPath(host.env, k_md_lock_path));
    if (!lock) {
        return lock.error();
    }
    auto config = LoadMDConfig(host);
    if (!config) {
        // The underlying load or decode error is replaced by this generic message.
        return zqoutput::GeneralError("Failed to load MD config");
    }
    if (Status removed = RemoveDG(*config, id); !removed.ok()) {
        return removed;
    }
    return SaveMDConfig(*config, host);
}

Status RemoveDG(zqapi::MDConfig& config, std::uint32_t id) {
    auto* groups = config.mutable_dg_map();
    auto group = groups->find(id);
    if (group == groups->end()) {
        return zqoutput::NonExistError(fmt::format("DG{} not found", id));
    }
    auto* drives = config.mutable_pd_map();
    // Each member PD ID of the group is erased from pd_map; an ID with no entry there erases
    // nothing.
    for (const auto& [pd_id, nqn] : group->second.pds()) {
        // PD IDs are stored signed in the group and unsigned in pd_map.
        if (pd_id >= 0) {
            drives->erase(static_cast<std::uint32_t>(pd_id));
        }
    }
    // `group` is still valid here because only pd_map, a different map, was changed in the loop.
    groups->erase(group);
    return {};
}

}  // namespace mdutil
