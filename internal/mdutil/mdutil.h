#pragma once
// Linux MD-RAID helpers: the MD bookkeeping file (/etc/zorqa/zorqa_md.conf, one
// MDConfig in protobuf wire encoding) and the array, drive and drive-group states
// derived from the kernel's sysfs files and from mdadm. Host files are opened under
// $ZORQA_HOST_ROOT when it is set; device texts (/dev/nvme2n1) never carry that prefix.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"
#include "zorqaapi_private.pb.h"

namespace mdutil {

// Bookkeeping file and the lock that serialises its writers (host paths, unprefixed).
inline constexpr const char* k_md_config_path = "/etc/zorqa/zorqa_md.conf";
inline constexpr const char* k_md_lock_path = "/var/lock/zorqa_md.lock";

// Runs a program with an argument vector (argv[0] is the program name, looked up on
// PATH; no shell) and returns its standard output; an error when it cannot start,
// is killed or exits with a non-zero status.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual zqoutput::Result<std::string> Run(const std::vector<std::string>& argv) const = 0;
};

// The real runner: resolves argv[0] on the PATH that `env` gives (a standard system
// PATH when unset), discards the program's standard error, never uses a shell.
std::shared_ptr<const CommandRunner> SystemCommandRunner(common::EnvLookup env);

// Where the helpers look: the environment (ZORQA_HOST_ROOT, PATH) and the program
// runner. A default Host is the running system.
struct Host {
    common::EnvLookup env = common::ProcessEnv();
    // nullptr: SystemCommandRunner(env).
    std::shared_ptr<const CommandRunner> runner;
};

// One MD array as the kernel and mdadm describe it (filled by GetMDInfo).
struct MD {
    std::string Name;
    std::string Metadata;
    std::string UUID;
    std::string Level;
    std::string State;
    int NrDevices = 0;
    std::map<int, std::string> Devices;              // slot index -> member device path
    std::map<std::string, std::string> DeviceState;  // whole-device path -> member state word
    std::uint64_t Capacity = 0;                      // bytes
    double SyncStatus = 0;                           // percent, only while rebuilding
    std::uint64_t SyncPos = 0;                       // only while rebuilding
};

// Reads the bookkeeping file; an absent file is an empty configuration. Read and
// decode failures are returned as plain errors.
zqoutput::Result<zqapi::MDConfig> LoadMDConfig(const Host& host = {});

// Decodes the bookkeeping file's bytes (read from host path `path`, named in the error).
zqoutput::Result<zqapi::MDConfig> DecodeMDConfig(std::string_view bytes, const std::string& path);

// Replaces the bookkeeping file atomically (temporary file in the same directory,
// synced, renamed over the old one, keeping its permission bits; 0644 when new),
// creating missing directories with 0755.
zqoutput::Status SaveMDConfig(const zqapi::MDConfig& config, const Host& host = {});

// Removes MD drive group `id` and its member drives from the bookkeeping file, under
// an exclusive lock on /var/lock/zorqa_md.lock when that directory exists.
// Errors: GeneralError "Failed to load MD config", NonExistError "DG%d not found",
// or the save error.
zqoutput::Status DeleteDG(std::uint32_t id, const Host& host = {});

// Removes drive group `id` and its member drives from `config`; NonExistError
// "DG%d not found" when there is no such group.
zqoutput::Status RemoveDG(zqapi::MDConfig& config, std::uint32_t id);

// Describes the MD array at device path `path` (/dev/md127) from mdadm's
// "--detail -Y" report and sysfs. Errors: "failed to get MD info", "failed to get MD size".
zqoutput::Result<MD> GetMDInfo(const std::string& path, const Host& host = {});

// GetMDInfo of the array that /dev/disk/by-id/md-uuid-<uuid> names; "failed to get MD id"
// when that link cannot be read.
zqoutput::Result<MD> GetMDInfoByUUID(const std::string& uuid, const Host& host = {});

// The device path (/dev/nvme2n1) of the first NVMe namespace under /sys/block, in name
// order, whose subsystem qualified name equals `nqn` exactly; "subnqn %s not found" if none.
zqoutput::Result<std::string> GetNvmeDevicePath(const std::string& nqn, const Host& host = {});

// State word of member `nqn` of MD drive group `dg`: the first non-"ONLINE" state over
// the group's arrays (visited in VD ID order), else "ONLINE". Never fails: look-up
// failures become "MISSING" or "OFFLINE".
std::string GetPDState(const zqapi::MDDriveGroup& dg, const std::string& nqn, const Host& host = {});

// State word of MD drive group `dg`: "REBUILD", "OPTIMAL", "DEGRADED" or "OFFLINE"
// from its members' GetPDState.
std::string GetDGState(const zqapi::MDDriveGroup& dg, const Host& host = {});

}  // namespace mdutil
