/*
 * Tests GetFSTABDevName and the stripecache backend lookups against a temporary host root reached
 * through an EnvLookup. ZORQA_HOST_ROOT points at a directory with dev and sys trees, and PATH
 * points at a bin directory where each case writes a shell script named dmsetup. The fixture
 * creates device files, one valid and one dangling by-uuid link, and sys/dev/block entries that
 * resolve, dangle, or are plain files. GetStripecacheBackendDev is checked alongside
 * LookupStripecacheBackendDev and falls back to the dm name whenever the lookup fails.
 */
#include "pkg/common/device_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace common {
namespace {

namespace fs = std::filesystem;

// A host root with udev and sysfs links, and a bin directory for a fake dmsetup.
class DeviceName : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers keep concurrent runs apart. TearDown removes the tree through an
        // error_code, so a failed cleanup does not throw.
        m_root = fs::temp_directory_path() / ("zq-devname-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_root / "host/dev/disk/by-uuid");
        fs::create_directories(m_root / "bin");
        Touch("dev/zvd1n1");
        Touch("dev/sda1");
        // The relative link climbs from host/dev/disk/by-uuid back up to host/dev/zvd1n1.
        fs::create_symlink("../../zvd1n1", m_root / "host/dev/disk/by-uuid/abcd");
        fs::create_symlink("../../gone", m_root / "host/dev/disk/by-uuid/dangling");
        fs::create_directories(m_root / "host/sys/devices/virtual/block/zvd0n1");
        fs::create_directories(m_root / "host/sys/dev/block");
        // 259:7 resolves to zvd0n1, 259:8 points at a directory that does not exist, and 259:9 is
        // a plain file.
        fs::create_symlink("../../devices/virtual/block/zvd0n1", m_root / "host/sys/dev/block/259:7");
        fs::create_symlink("../../devices/virtual/block/vanished", m_root / "host/sys/dev/block/259:8");
        Touch("sys/dev/block/259:9");  // not a link
        // PATH names only the fixture's bin directory, so dmsetup is found only when a case has
        // written it.
        m_env = {{"ZORQA_HOST_ROOT", (m_root / "host").string()}, {"PATH", (m_root / "bin").string()}};
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    void Touch(const std::string& rel) const { std::ofstream(m_root / "host" / rel) << ""; }
    // A dmsetup that prints `table` and exits with `status`.
    void FakeDmsetup(const std::string& table, int status) const {
        fs::path script = m_root / "bin/dmsetup";
        // The script exits 9 unless it is called as "table /dev/dm-3", so the tests also check the
        // arguments. The table is single-quoted, so it must not contain a quote.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "[ \"$1 $2\" = \"table /dev/dm-3\" ] || exit 9\n"
                              << "printf '%s\\n' '" << table << "'\nexit " << status << "\n";
        ::chmod(script.c_str(), 0755);
    }
    // The lambda holds its own copy of the map and returns nullopt for names that are not set.
    EnvLookup Env() const {
        auto env = m_env;
        return [env](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }

    fs::path m_root;
    std::map<std::string, std::string> m_env;
};

TEST_F(DeviceName, FstabSpecToKernelName) {
    struct Case {
        std::string spec;
        std::string name;  // empty: an error
    };
    // A UUID= spec or a by-uuid path resolves through its link to the device's base name, and an
    // existing /dev path gives its base name. Unknown, dangling and non-path specs are errors.
    for (const Case& c : std::vector<Case>{
             {"UUID=abcd", "zvd1n1"},
             {"/dev/disk/by-uuid/abcd", "zvd1n1"},
             {"/dev/sda1", "sda1"},
             {"UUID=missing", ""},
             {"UUID=dangling", ""},
             {"/dev/nope", ""},
             {"tmpfs", ""},
         }) {
        auto name = GetFSTABDevName(Env(), c.spec);
        if (c.name.empty()) {
            EXPECT_FALSE(name) << c.spec;
        } else {
            ASSERT_TRUE(name) << c.spec << ": " << name.error().message();
            EXPECT_EQ(*name, c.name);
        }
    }
    auto missing = GetFSTABDevName(Env(), "UUID=missing");
    // The error text shows the path without the host-root prefix.
    EXPECT_EQ(missing.error().message(), "lstat /dev/disk/by-uuid/missing: No such file or directory");
}

TEST_F(DeviceName, StripecacheBackend) {
    struct Case {
        std::string table;
        int status;
        std::string lookup;  // empty: cannot tell
        std::string name;    // what GetStripecacheBackendDev gives
    };
    // A stripecache table with a fifth field that is a resolving sys/dev/block link gives that
    // device's name. A table with another target, fewer than five fields, or a fifth field that is
    // not a link gives the dm name itself. A dangling link, a missing entry or a failing dmsetup
    // make the lookup fail.
    for (const Case& c : std::vector<Case>{
             {"0 2097152 stripecache 8 259:7 1024", 0, "zvd0n1", "zvd0n1"},
             {"0 2097152 linear 259:7 0", 0, "dm-3", "dm-3"},
             {"0 20 stripecache 8", 0, "dm-3", "dm-3"},             // fewer than five fields
             {"0 2097152 stripecache 8 259:9", 0, "dm-3", "dm-3"},  // no link
             {"0 2097152 stripecache 8 259:8", 0, "", "dm-3"},      // link that does not resolve
             {"0 2097152 stripecache 8 259:99", 0, "", "dm-3"},     // entry missing
             {"0 2097152 stripecache 8 259:7", 1, "", "dm-3"},      // dmsetup fails
         }) {
        SCOPED_TRACE(c.table + " / exit " + std::to_string(c.status));
        FakeDmsetup(c.table, c.status);
        auto lookup = LookupStripecacheBackendDev(Env(), "dm-3");
        if (c.lookup.empty()) {
            EXPECT_FALSE(lookup);
        } else {
            ASSERT_TRUE(lookup) << lookup.error().message();
            EXPECT_EQ(*lookup, c.lookup);
        }
        EXPECT_EQ(GetStripecacheBackendDev(Env(), "dm-3"), c.name);
    }
    fs::remove(m_root / "bin/dmsetup");
    // With no dmsetup on PATH the lookup fails, and GetStripecacheBackendDev returns the dm name.
    EXPECT_FALSE(LookupStripecacheBackendDev(Env(), "dm-3"));  // dmsetup cannot run
    EXPECT_EQ(GetStripecacheBackendDev(Env(), "dm-3"), "dm-3");
}

}  // namespace
}  // namespace common
