/*
 * Implements DiskAccess on Linux. Drives are the whole-disk names found under /sys/block, opened
 * read-only through HostPath. A LinuxDrive reports geometry from fstat or the block-device ioctls,
 * and reads with pread at a position it tracks itself, so seek never touches the descriptor.
 * Unbinding hands controllers from zorqa_nvme to nvme through RebindPciDevices.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <regex>

#include "internal/platform/disk_access.h"
#include "internal/platform/pci_rebind.h"

namespace zqplatform {

namespace {

namespace fs = std::filesystem;

// The status carries only the system text, as the Drive interface requires.
zqoutput::Status ErrnoStatus(int err) { return zqoutput::Status::Plain(std::strerror(err)); }

// Whole disks only: partitions (nvme0n1p1, sda1) and other devices are not drives.
bool IsWholeDisk(const std::string& name) {
    // The whole name must match: nvme0n1, sda and sdab do; nvme0n1p1, sda1 and nvme0 do not.
    static const std::regex k_disk("^(nvme[0-9]+n[0-9]+|sd[a-z]+)$");
    return std::regex_match(name, k_disk);
}

class LinuxDrive final : public Drive {
public:
    // Owns `fd`; open_drive only constructs a LinuxDrive with a descriptor that opened
    // successfully.
    explicit LinuxDrive(int fd) : m_fd(fd) {}
    ~LinuxDrive() override { ::close(m_fd); }
    LinuxDrive(const LinuxDrive&) = delete;
    LinuxDrive& operator=(const LinuxDrive&) = delete;

    zqoutput::Result<Geometry> geometry() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            return zqoutput::Fail(ErrnoStatus(errno));
        }
        if (S_ISREG(st.st_mode)) {
            // A remainder under 512 bytes is dropped: a 1000-byte file has 1 block.
            return Geometry{512, static_cast<uint64_t>(st.st_size) / 512};
        }
        if (!S_ISBLK(st.st_mode)) {
            return zqoutput::Fail(ErrnoStatus(ENOTBLK));
        }
        int block_length = 0;
        uint64_t bytes = 0;
        // BLKSSZGET gives the logical sector size and BLKGETSIZE64 the size in bytes; a
        // 1000204886016-byte disk with 512-byte sectors has 1953525168 blocks.
        if (::ioctl(m_fd, BLKSSZGET, &block_length) != 0 || ::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0) {
            return zqoutput::Fail(ErrnoStatus(errno));
        }
        if (block_length <= 0) {
            return zqoutput::Fail(ErrnoStatus(EINVAL));
        }
        return Geometry{static_cast<uint32_t>(block_length), bytes / static_cast<uint64_t>(block_length)};
    }

    // Only records the position; reading past the end of the drive shows up at read time.
    zqoutput::Status seek(uint64_t offset) override {
        // The kernel takes signed offsets: anything above is what lseek would refuse.
        if (offset > static_cast<uint64_t>(LLONG_MAX)) {
            return ErrnoStatus(EINVAL);
        }
        m_pos = offset;
        return {};
    }

    zqoutput::Result<std::string> read(size_t length) override {
        std::string buf(length, '\0');
        size_t done = 0;
        while (done < length) {
            // pread leaves the file offset alone, so the position is the offset passed in.
            ssize_t n = ::pread(m_fd, buf.data() + done, length - done, static_cast<off_t>(m_pos + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return zqoutput::Fail(ErrnoStatus(errno));
            }
            // End of the drive: the bytes not read stay zero from the buffer's initialisation.
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // The position advances by the full length even after a short read, as the interface
        // describes.
        m_pos += length;
        return buf;
    }

private:
    int m_fd;
    uint64_t m_pos = 0;
};

class LinuxDiskAccess final : public DiskAccess {
public:
    explicit LinuxDiskAccess(common::EnvLookup env) : m_env(std::move(env)) {}

    std::vector<std::string> unbind_product_driver() override {
        return RebindPciDevices(common::HostPath(m_env, "/sys"), "zorqa_nvme", "nvme");
    }

    zqoutput::Result<std::vector<std::string>> list_drives() override {
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator it(common::HostPath(m_env, "/sys/block"), ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (IsWholeDisk(name)) {
                names.push_back(name);
            }
        }
        if (ec) {
            return zqoutput::Fail(zqoutput::Status::Plain(ec.message()));
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            paths.push_back("/dev/" + name);
        }
        return paths;
    }

    zqoutput::Result<std::unique_ptr<Drive>> open_drive(const std::string& path) override {
        // The host root prefix is applied only here; callers keep the unprefixed path from
        // list_drives.
        int fd = ::open(common::HostPath(m_env, path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return zqoutput::Fail(ErrnoStatus(errno));
        }
        return std::unique_ptr<Drive>(std::make_unique<LinuxDrive>(fd));
    }

private:
    common::EnvLookup m_env;
};

}  // namespace

std::unique_ptr<DiskAccess> NewLinuxDiskAccess(common::EnvLookup env) {
    return std::make_unique<LinuxDiskAccess>(std::move(env));
}

}  // namespace zqplatform
