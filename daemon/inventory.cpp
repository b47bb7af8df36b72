/*
 * Supplies the list of host drives, either as a fixed demo set or as a JSON document validated
 * drive by drive. LoadInventoryFile reads a whole file and hands it to ParseInventory.
 * ParseInventory fills each Drive from optional keys with defaults, infers the kind from the path
 * when none is given, and enforces required fields, a minimum capacity and unique paths and NQNs.
 * The first bad drive aborts the whole parse with an INVALID_ARGUMENT status prefixed "inventory:
 * ". Drive::dev_name derives the bare device name from a /dev path.
 */
#include "daemon/inventory.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace zqdaemon {

std::string Drive::dev_name() const {
    const std::string prefix = "/dev/";
    // Rejects paths outside /dev, and also "/dev/" on its own.
    if (dev_path.rfind(prefix, 0) != 0 || dev_path.size() == prefix.size()) {
        return {};
    }
    std::string name = dev_path.substr(prefix.size());
    // Only a single path component under /dev counts. "/dev/disk/by-id/x", "/dev/." and "/dev/.."
    // all give an empty name, while "/dev/nvme0n1" gives "nvme0n1".
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return {};
    }
    return name;
}

std::vector<Drive> DemoInventory() {
    // 3,750,748,848 sectors: the usual size of a "1.92 TB" data-centre drive.
    constexpr uint64_t k_capacity = 3750748848ULL * 512ULL;
    std::vector<Drive> drives;
    for (int i = 0; i < 8; ++i) {
        Drive d;
        d.dev_path = fmt::format("/dev/nvme{}n1", i);
        // Serial numbers are 4100 to 4107 padded to seven digits, so drive 0 gets a serial ending
        // in "0004100".
        d.serial = fmt::format("OVX2K{:07d}", 4100 + i);
        d.nqn = fmt::format("nqn.2023-06.com.orvexsim:nvme:{}", d.serial);
        d.vendor = "OrvexSim";
        d.model = "OrvexSim DC1920 NVMe SSD";
        d.fw_rev = "1.2.0";
        d.capacity = k_capacity;
        d.numa_node = i < 4 ? 0 : 1;
        // Drives 0-3 sit on NUMA node 0 at buses 0x41-0x44, and drives 4-7 on node 1 at 0xc1-0xc4.
        // Drive 5, for example, gets "0000:c2:00.0".
        d.address = fmt::format("0000:{:02x}:00.0", (i < 4 ? 0x41 : 0xc1) + (i % 4));
        d.nsid = 1;
        d.slot = i;
        drives.push_back(d);
    }
    return drives;
}

namespace {

zqoutput::Status BadInventory(const std::string& message) {
    return {zqoutput::k_code_invalid_argument, "inventory: " + message};
}

}  // namespace

zqoutput::Result<std::vector<Drive>> ParseInventory(const std::string& json_text) {
    // Parsing with exceptions disabled yields a discarded value instead of throwing on malformed
    // text.
    nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded()) {
        return zqoutput::Fail(BadInventory("not a valid JSON document"));
    }
    const nlohmann::json* list = &doc;
    // An object must carry "drives"; any other top-level value is checked as the list itself. A
    // bare array is therefore accepted, while a string or number fails the array check.
    if (doc.is_object()) {
        auto it = doc.find("drives");
        if (it == doc.end()) {
            return zqoutput::Fail(BadInventory("missing \"drives\" list"));
        }
        list = &*it;
    }
    if (!list->is_array()) {
        return zqoutput::Fail(BadInventory("\"drives\" must be a list"));
    }
    std::vector<Drive> drives;
    std::set<std::string> paths;
    std::set<std::string> nqns;
    for (size_t i = 0; i < list->size(); ++i) {
        const nlohmann::json& e = (*list)[i];
        if (!e.is_object()) {
            return zqoutput::Fail(BadInventory(fmt::format("drive {} is not an object", i)));
        }
        Drive d;
        // value() throws a type_error when a key is present with the wrong JSON type, such as
        // capacity given as a string. The catch turns that into a status that names the drive
        // index.
        try {
            d.dev_path = e.value("dev_path", std::string());
            d.nqn = e.value("nqn", std::string());
            d.vendor = e.value("vendor", std::string());
            d.model = e.value("model", std::string());
            d.serial = e.value("serial", std::string());
            d.fw_rev = e.value("fw_rev", std::string());
            d.capacity = e.value("capacity", uint64_t{0});
            d.numa_node = e.value("numa_node", -1);
            d.address = e.value("address", std::string());
            d.nsid = e.value("nsid", 1);
            d.slot = e.value("slot", -1);
            std::string kind = e.value("kind", std::string());
            if (kind.empty()) {
                // Without an explicit kind, paths starting with /dev/sd are SCSI and everything
                // else is NVMe.
                kind = d.dev_path.rfind("/dev/sd", 0) == 0 ? "scsi" : "nvme";
            }
            if (kind != "nvme" && kind != "scsi") {
                return zqoutput::Fail(BadInventory(fmt::format("drive {}: kind must be nvme or scsi", i)));
            }
            d.kind = kind == "scsi" ? DriveKind::scsi : DriveKind::nvme;
        } catch (const nlohmann::json::exception& ex) {
            return zqoutput::Fail(BadInventory(fmt::format("drive {}: {}", i, ex.what())));
        }
        if (d.dev_path.empty() || d.nqn.empty()) {
            return zqoutput::Fail(BadInventory(fmt::format("drive {}: dev_path and nqn are required", i)));
        }
        // Room for at least the 64 MiB metadata area and some data.
        if (d.capacity < 128ULL * 1024 * 1024) {
            // A missing capacity defaults to 0 and fails here, which is what makes the key
            // required in practice. The limit is 134,217,728 bytes.
            return zqoutput::Fail(BadInventory(fmt::format("drive {}: capacity must be at least 128 MiB", i)));
        }
        // Each drive is checked against all earlier drives in the document. Drive indexes in
        // messages are zero-based.
        if (!paths.insert(d.dev_path).second || !nqns.insert(d.nqn).second) {
            return zqoutput::Fail(BadInventory(fmt::format("drive {}: dev_path and nqn must be unique", i)));
        }
        drives.push_back(d);
    }
    return drives;
}

zqoutput::Result<std::vector<Drive>> LoadInventoryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Any failure to open is reported as NOT_FOUND, whatever the cause.
    if (!in) {
        return zqoutput::Fail(zqoutput::Status(zqoutput::k_code_not_found, "cannot read inventory file " + path));
    }
    std::stringstream buf;
    // Reads the whole file at once, in binary mode, so its bytes reach the parser unchanged.
    buf << in.rdbuf();
    return ParseInventory(buf.str());
}

}  // namespace zqdaemon
