/*
 * Builds a throwaway Linux host tree for the MD tests. The constructor makes a unique temporary
 * root holding bin, reports and sys/block, and writes a shell script named mdadm into bin; the
 * destructor deletes the whole tree. Tests fill it through add_nvme and add_array, which lay out
 * sysfs files and symlinks through write and link, and add_array also stores the report mdadm will
 * print. host() hands the code under test an environment whose ZORQA_HOST_ROOT is this root and
 * whose PATH is its bin, so it finds the fake tree and the fake mdadm. last_mdadm_args reads back
 * what the script recorded on its last run.
 */
#pragma once
// A fake Linux host for the MD tests: a temporary ZORQA_HOST_ROOT holding sysfs md
// directories, /sys/block/*/device/subsysnqn and /dev/disk/by-id links, and a fake
// `mdadm` on PATH that prints a canned "--detail -Y" report per array.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"

namespace mdutil_test {

namespace fs = std::filesystem;

// slot names the rd<slot> link in the array's md directory.
struct FakeMember {
    int slot;
    std::string kernel_name;                    // "nvme0n1p1"; the link is rd<slot> -> dev-<name>
    std::optional<std::string> state;           // nullopt: no state file
    std::optional<std::string> recovery_start;  // nullopt: no recovery_start file
};

// Defaults describe a clean raid5 array md127; setting an optional to nullopt leaves that sysfs
// file out.
struct FakeArray {
    std::string name = "md127";
    std::string uuid = "0a1b2c3d:4e5f6071:8293a4b5:c6d7e8f9";
    std::string level = "raid5";
    std::optional<std::string> array_state = "clean";
    std::optional<std::string> degraded = "0";
    std::optional<std::string> sync_completed = "none";
    std::optional<std::string> size = "2048";  // 512-byte sectors
    std::vector<FakeMember> members;
};

class FakeHost {
public:
    // mkdtemp fills in the XXXXXX in place, which is why it gets the string's buffer. A failure
    // throws, so no test runs against a missing root.
    FakeHost() {
        std::string pattern = (fs::temp_directory_path() / "mdutil-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_root = pattern;
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "reports");
        fs::create_directories(m_root / "sys/block");
        write_mdadm_script();
    }
    // The error_code overload keeps the destructor from throwing.
    ~FakeHost() {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Copying is deleted because each copy's destructor would delete the same tree.
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    const fs::path& root() const { return m_root; }
    // Drops the leading '/' so operator/ appends instead of replacing the root: "/sys/block"
    // becomes <root>/sys/block. The path must be nonempty and start with '/'.
    fs::path host_path(const std::string& absolute) const { return m_root / absolute.substr(1); }

    mdutil::Host host() const {
        mdutil::Host h;
        std::string root = m_root.string();
        std::string path = (m_root / "bin").string();
        // The lambda holds its own copies of both paths. It answers only these two names; every
        // other variable reads as unset.
        h.env = [root, path](const std::string& name) -> std::optional<std::string> {
            if (name == "ZORQA_HOST_ROOT") {
                return root;
            }
            if (name == "PATH") {
                return path;
            }
            return std::nullopt;
        };
        return h;
    }

    void write(const std::string& absolute, const std::string& content) const {
        fs::path p = host_path(absolute);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

    void link(const std::string& absolute, const std::string& target) const {
        fs::path p = host_path(absolute);
        fs::create_directories(p.parent_path());
        // create_symlink fails on an existing path, so removing it first lets a link be pointed
        // somewhere else.
        fs::remove(p);
        fs::create_symlink(target, p);
    }

    // /sys/block/<name>/device/subsysnqn with the kernel's trailing newline.
    void add_nvme(const std::string& name, const std::string& nqn) const {
        write("/sys/block/" + name + "/device/subsysnqn", nqn + "\n");
    }

    // The sysfs tree of an array, its by-id link and mdadm's report for it.
    void add_array(const FakeArray& array) const {
        const std::string dir = "/sys/devices/virtual/block/" + array.name;
        fs::create_directories(host_path(dir + "/md"));
        auto put = [this](const std::string& path, const std::optional<std::string>& content) {
            if (content) {
                // A present value is written with the trailing newline sysfs files carry; nullopt
                // writes no file.
                write(path, *content + "\n");
            }
        };
        put(dir + "/size", array.size);
        put(dir + "/md/array_state", array.array_state);
        put(dir + "/md/degraded", array.degraded);
        put(dir + "/md/sync_completed", array.sync_completed);
        for (const auto& member : array.members) {
            const std::string rd = dir + "/md/rd" + std::to_string(member.slot);
            // The target is relative, so rd<slot> resolves to dev-<name> inside the same md
            // directory.
            link(rd, "dev-" + member.kernel_name);
            const std::string dev = dir + "/md/dev-" + member.kernel_name;
            fs::create_directories(host_path(dev));
            put(dev + "/state", member.state);
            put(dev + "/recovery_start", member.recovery_start);
        }
        // From /dev/disk/by-id, "../../md127" resolves to /dev/md127.
        link("/dev/disk/by-id/md-uuid-" + array.uuid, "../../" + array.name);
        // MD_DEVICES is one more than the highest slot: slots 0 and 2 give 3, and no members give
        // 0.
        int slots = 0;
        for (const auto& member : array.members) {
            slots = std::max(slots, member.slot + 1);
        }
        set_report(array.name, "MD_LEVEL=" + array.level + "\nMD_DEVICES=" + std::to_string(slots) +
                                   "\nMD_METADATA=1.2\nMD_UUID=" + array.uuid + "\nMD_NAME=host:" + array.name + "\n");
    }

    // What the fake mdadm prints for /dev/<name> (it fails for arrays without a report).
    void set_report(const std::string& name, const std::string& report) const {
        // This is the same file add_array writes, so calling it afterwards replaces that report.
        std::ofstream(m_root / "reports" / name, std::ios::binary) << report;
    }

    // The arguments of the last fake mdadm run, one per line.
    std::string last_mdadm_args() const {
        // If mdadm never ran, the file is missing and the result is an empty string.
        std::ifstream in(m_root / "mdadm.args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void write_mdadm_script() const {
        fs::path script = m_root / "bin/mdadm";
        // The script writes each argument on its own line to mdadm.args, lets the loop leave the
        // last argument in $last, and strips its directory to pick reports/<name>. For "--detail
        // -Y /dev/md127" it prints reports/md127; with no report it writes an error to stderr and
        // exits 1.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << (m_root / "mdadm.args").string() << "'\n"
                              << "for last; do :; done\n"
                              << "report='" << (m_root / "reports").string() << "'/\"${last##*/}\"\n"
                              << "[ -f \"$report\" ] || { echo \"mdadm: cannot open $last\" >&2; exit 1; }\n"
                              << "exec cat \"$report\"\n";
        // The execute bits let a PATH lookup run the script.
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    fs::path m_root;
};

}  // namespace mdutil_test
