#pragma once
// The drives the daemon can see on its (simulated) host: read from a JSON inventory
// file, or the built-in demo set of eight NVMe drives on two NUMA nodes.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/zqoutput/status.h"

namespace zqdaemon {

enum class DriveKind { nvme, scsi };

// One host drive. `capacity` is in bytes; `nqn` is the NVMe qualified name (or the
// SCSI WWID for SCSI drives) and identifies the drive in the stored configuration.
struct Drive {
    std::string dev_path;
    std::string nqn;
    std::string vendor;
    std::string model;
    std::string serial;
    std::string fw_rev;
    uint64_t capacity = 0;
    int numa_node = -1;
    std::string address;
    int nsid = 1;
    int slot = -1;
    DriveKind kind = DriveKind::nvme;

    // The device name under /dev ("nvme0n1" for "/dev/nvme0n1"); empty when the
    // path is not a /dev path.
    std::string dev_name() const;
};

// Eight 1.92 TB NVMe drives, /dev/nvme0n1 to /dev/nvme7n1, four per NUMA node.
std::vector<Drive> DemoInventory();

// Parses an inventory document: a JSON object {"drives": [...]} or a bare array of
// drive objects with the keys dev_path, nqn, model, serial, fw_rev, capacity,
// numa_node, address, nsid, slot (and optionally vendor, kind "nvme"/"scsi").
// dev_path, nqn and capacity are required; dev_path and nqn must be unique.
zqoutput::Result<std::vector<Drive>> ParseInventory(const std::string& json_text);

// Reads and parses an inventory file.
zqoutput::Result<std::vector<Drive>> LoadInventoryFile(const std::string& path);

}  // namespace zqdaemon
