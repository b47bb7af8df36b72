// restore config and update mount_dependency end to end: the built verorize
// against the built zorqa_server, host files under a temporary host root.

#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/restore/metadata_copy.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using restore_test::BuildCopy;
using restore_test::ConfigWithUnknownFields;
using restore_test::CopySpec;

constexpr uint64_t k_image_bytes = 128ULL * 1024 * 1024;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every run in this file uses the verorize binary from the build output directory rather than
// anything found on PATH.
std::string VerorizeBin() { return BinDir() + "/verorize"; }

// Starts from the sandbox environment and pins TZ to UTC, so copy timestamps print as "+0000 UTC"
// as the expected output needs. The extra entries are applied last, so a caller's value wins,
// including over TZ.
std::map<std::string, std::string> EnvWith(const Sandbox& s, std::map<std::string, std::string> extra) {
    auto env = s.env();
    env["TZ"] = "UTC";
    for (auto& [k, v] : extra) {
        env[k] = v;
    }
    return env;
}

// Runs `verorize <args>` through /bin/sh with `prelude` before it (ulimit, trap,
// a pipe on standard input).
ProcResult ShellVerorize(const Sandbox& s, const std::string& prelude, const std::string& args) {
    // With sh -c, the argument after the command string becomes $0. The binary path is therefore
    // quoted as "$0" and never re-split, while args is spliced in raw and split on blanks. A
    // prelude ending in "exec" makes the tool replace the shell, so it is the tool's own status
    // that comes back.
    return RunProcess({"/bin/sh", "-c", prelude + " \"$0\" " + args, VerorizeBin()}, EnvWith(s, {}));
}

// A listener that holds a port and never answers: what a daemon of another build,
// or a hung one, looks like to the handshake.
class SilentListener {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. If any of
    // socket, bind, listen or getsockname fails, m_port stays 0, and the test asserts against
    // that. Connections wait in the backlog of 8 and are never accepted or answered.
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
        }
    }
    ~SilentListener() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    // Owned by the listener and closed in the destructor.
    int m_fd = -1;
    // 0 means the listener never got a port.
    int m_port = 0;
};

// The exact stderr text when a daemon answers, or seems to. Every refusal check compares it with a
// trailing newline and expects exit status 9.
const std::string k_refusal =
    "Restore config failed: Please stop the zorqa service before restoring the config, and restart the zorqa "
    "service after restored the config.";

// ---------------------------------------------------------------------------
// restore config

// A drive the tool lists: /sys/block/<name> and the image /dev/<name>.
void AddDrive(const Sandbox& s, const std::string& name, const std::string& copy) {
    // The directory under sys/block is what makes the name show up as a drive. The image under
    // dev, k_image_bytes long, holds the copy.
    fs::create_directories(s.host() / "sys/block" / name);
    restore_test::WriteImage((s.host() / "dev" / name).string(), k_image_bytes, copy);
}

// The tests create this file's parent directory themselves. A missing file afterwards therefore
// means nothing was written, not that the directory was absent.
fs::path ConfFile(const Sandbox& s) { return s.product() / "OrvexRAID/conf/zorqa.conf"; }

TEST(RestoreConfigE2E, DaemonCopyRestoredByteForByteOnceTheDaemonStops) {
    Sandbox s;
    // Two simulated drives, /dev/nvme0n1 and /dev/nvme1n1, each with capacity 1ULL << 30 (1 GiB).
    nlohmann::json inventory = {{"drives", nlohmann::json::array()}};
    for (int i = 0; i < 2; ++i) {
        inventory["drives"].push_back({{"dev_path", fmt::format("/dev/nvme{}n1", i)},
                                       {"nqn", fmt::format("nqn.2023-06.com.orvexsim:nvme:RST{:04d}", i)},
                                       {"capacity", 1ULL << 30}});
    }
    auto daemon = std::make_unique<Daemon>(
        s, std::vector<std::string>{"--inventory", s.WriteFile("inventory.json", inventory.dump()), "--sync-rate",
                                    "1000000"});
    ASSERT_TRUE(daemon->ready());
    const int port = daemon->port();
    // A PD over both drives gives the daemon a config to save. These become copies 0 and 1 in the
    // listing below.
    ProcResult create = e2e::Verorize(s, port, {"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1"});
    ASSERT_EQ(create.status, 0) << create.err << daemon->log();
    fs::create_directories(ConfFile(s).parent_path());

    // While the daemon answers, nothing is read and nothing is written.
    ProcResult refused = e2e::Verorize(s, port, {"restore", "config", "--auto"});
    EXPECT_EQ(refused.err, k_refusal + "\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.status, 9);
    EXPECT_FALSE(fs::exists(ConfFile(s)));

    // The same port number is reused afterwards; with the daemon gone, nothing answers there, so
    // the tool goes ahead.
    daemon.reset();  // SIGTERM: the daemon saves and stops
    // The daemon's own saved file is the reference that the restored file must match byte for
    // byte.
    const std::string saved = ReadFile(s.state() / "zorqa.conf");
    ASSERT_FALSE(saved.empty());

    ProcResult r = e2e::Verorize(s, port, {"restore", "config", "--auto"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Restore config zorqa.conf successfully.\n");
    // The UUID is generated by the daemon, so only the text around it is checked.
    EXPECT_NE(r.out.find("Found the following configs:\n0: Device /dev/nvme0n1, UUID "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n1: Device /dev/nvme1n1, UUID "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nRestore to " + ConfFile(s).string() + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(ConfFile(s)), saved);
}

TEST(RestoreConfigE2E, ListenerThatFailsTheHandshakeCountsAsRunning) {
    Sandbox s;
    // A valid copy is present, so the refusal can only come from the listener, not from having
    // nothing to restore.
    AddDrive(s, "sda", BuildCopy({.config = ConfigWithUnknownFields(1)}));
    fs::create_directories(ConfFile(s).parent_path());
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);

    ProcResult r = e2e::Verorize(s, listener.port(), {"restore", "config", "--auto"});
    EXPECT_EQ(r.err, k_refusal + "\n");
    EXPECT_EQ(r.status, 9);
    EXPECT_FALSE(fs::exists(ConfFile(s)));
}

// Every kind of copy on one host, the product's driver on a fake PCI tree.
TEST(RestoreConfigE2E, ScanSkipsEveryBadCopyRebindsAndAutoTakesTheFirstNewest) {
    Sandbox s;
    const std::string config = ConfigWithUnknownFields(2);
    // Timestamp 1700000000 prints as 2023-11-14 22:13:20 in UTC, as the expected output below
    // shows.
    const std::string valid = BuildCopy({.config = config, .timestamp = 1700000000});
    std::string bad_header = valid;
    bad_header[40] ^= 1;
    std::string bad_config = valid;
    bad_config[4096] ^= 1;
    // Epoch 1 with timestamp 1600000000, which prints as 2020-09-13 12:26:40 UTC: an older copy
    // that auto mode passes over.
    AddDrive(s, "nvme0n1", BuildCopy({.config = ConfigWithUnknownFields(1), .timestamp = 1600000000}));
    AddDrive(s, "nvme1n1", bad_header);
    AddDrive(s, "nvme2n1", bad_config);
    AddDrive(s, "sda", BuildCopy({.config = config, .magic = "ZorqaTech Magi"}));
    AddDrive(s, "sdb", BuildCopy({.config = config, .conf_size = 0x7fffffff}));
    AddDrive(s, "sdc", BuildCopy({.config = "\x0a\xff"}));
    AddDrive(s, "sdd", valid);
    // Same timestamp as sdd but epoch 3. Auto still picks sdd (entry 1), so among equal newest
    // timestamps the earlier-listed copy wins, not the higher epoch.
    AddDrive(s, "sde", BuildCopy({.config = ConfigWithUnknownFields(3), .timestamp = 1700000000}));
    // It has no image under dev and no line in either output.
    fs::create_directories(s.host() / "sys/block/sda1");  // a partition: not a drive
    fs::create_directories(ConfFile(s).parent_path());

    // A fake PCI tree: device 0000:41:00.0 is bound to zorqa_nvme and has a driver_override file.
    // The tool must write "nvme" there, then its address into unbind and drivers_probe (checked at
    // the end).
    s.WriteHostFile("/sys/bus/pci/drivers/zorqa_nvme/unbind", "");
    s.WriteHostFile("/sys/bus/pci/drivers_probe", "");
    s.WriteHostFile("/sys/bus/pci/devices/0000:41:00.0/driver_override", "");
    fs::create_directory_symlink("../../drivers/zorqa_nvme", s.host() / "sys/bus/pci/devices/0000:41:00.0/driver");
    // Without driver_override, this device's rebind fails. The failure goes to stdout as the first
    // line, and the scan still continues.
    fs::create_directories(s.host() / "sys/bus/pci/devices/0000:42:00.0");  // no driver_override to write
    fs::create_directory_symlink("../../drivers/zorqa_nvme", s.host() / "sys/bus/pci/devices/0000:42:00.0/driver");

    // FreePort gives a port with nothing listening, so the handshake finds no daemon.
    ProcResult r = ShellVerorize(s, "", fmt::format("restore config --auto --daemon-port {}", FreePort()));

    // Every listed copy shows this same UUID.
    const std::string uuid = "01020304-0506-0708-090a-0b0c0d0e0f10";
    EXPECT_EQ(r.out, "Rebind 0000:42:00.0 from zorqa_nvme to nvme failed, err=open " + s.host().string() +
                         "/sys/bus/pci/devices/0000:42:00.0/driver_override: No such file or directory\n"
                         "Found the following configs:\n"
                         "0: Device /dev/nvme0n1, UUID " +
                         uuid +
                         ", Epoch 1, Time 2020-09-13 12:26:40 +0000 UTC\n"
                         "1: Device /dev/sdd, UUID " +
                         uuid +
                         ", Epoch 2, Time 2023-11-14 22:13:20 +0000 UTC\n"
                         "2: Device /dev/sde, UUID " +
                         uuid +
                         ", Epoch 3, Time 2023-11-14 22:13:20 +0000 UTC\n"
                         "Automatically selected 1: Device /dev/sdd, UUID " +
                         uuid +
                         ", Epoch 2, Time 2023-11-14 22:13:20 +0000 UTC\n"
                         "Restore to " +
                         ConfFile(s).string() + "\n");
    std::smatch m;
    // The CRC values vary, so they are matched as digits. The skip lines follow the drive order,
    // and the success line comes last.
    const std::string expected_err_shape =
        "Skip /dev/nvme1n1: header CRC mismatch \\([0-9]+ != [0-9]+\\)\n"
        "Skip /dev/nvme2n1: config CRC mismatch \\([0-9]+ != [0-9]+\\)\n"
        "Skip /dev/sda: no config found\n"
        "Skip /dev/sdb: config size 2147483647 too large\n"
        "Skip /dev/sdc: failed to decode config\n"
        "Restore config zorqa.conf successfully.\n";
    EXPECT_TRUE(std::regex_match(r.err, std::regex(expected_err_shape))) << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(ConfFile(s)), config);  // fields 7 and 17 included
    EXPECT_EQ(ReadFile(s.host() / "sys/bus/pci/devices/0000:41:00.0/driver_override"), "nvme");
    EXPECT_EQ(ReadFile(s.host() / "sys/bus/pci/drivers/zorqa_nvme/unbind"), "0000:41:00.0");
    EXPECT_EQ(ReadFile(s.host() / "sys/bus/pci/drivers_probe"), "0000:41:00.0");
}

TEST(RestoreConfigE2E, InteractiveChoiceThroughStandardInput) {
    Sandbox s;
    AddDrive(s, "sda", BuildCopy({.config = ConfigWithUnknownFields(1)}));
    AddDrive(s, "sdb", BuildCopy({.config = ConfigWithUnknownFields(2)}));
    fs::create_directories(ConfFile(s).parent_path());
    const std::string args = fmt::format("restore config --daemon-port {}", FreePort());

    // Answer "1" to the selection, then an empty line to the y/N prompt. Empty means No, so the
    // run cancels with status 1 and writes nothing.
    ProcResult cancel = ShellVerorize(s, "printf '1\\n\\n' |", args);
    EXPECT_EQ(cancel.err, "Restore config failed: operation canceled\n");
    EXPECT_EQ(cancel.status, 1);
    EXPECT_FALSE(fs::exists(ConfFile(s)));

    ProcResult chosen = ShellVerorize(s, "printf '1\\ny\\n' |", args);
    EXPECT_EQ(chosen.err, "Restore config zorqa.conf successfully.\n");
    EXPECT_EQ(chosen.status, 0);
    // The prompts end without newlines, so the selection prompt and the confirmation prompt run
    // together on one line of stdout.
    EXPECT_NE(
        chosen.out.find("Please select one config to restore (0-1): Restore to " + ConfFile(s).string() + " (y/N)?: "),
        std::string::npos)
        << chosen.out;
    // Entry 1 is sdb's copy.
    EXPECT_EQ(ReadFile(ConfFile(s)), ConfigWithUnknownFields(2));
}

// The write is cut short: killed by the file-size limit, or refused by it like a
// full disk. The old file stays whole either way.
TEST(RestoreConfigE2E, InterruptedWriteLeavesTheOldFileIntact) {
    Sandbox s;
    // A config of about 300 KiB, several times what the file-size limit below allows.
    const std::string big = ConfigWithUnknownFields(9, 300 * 1024);
    AddDrive(s, "sda", BuildCopy({.config = big}));
    fs::create_directories(ConfFile(s).parent_path());
    const std::string old = ConfigWithUnknownFields(1);
    // A file that already exists is what the failed writes must leave unchanged.
    std::ofstream(ConfFile(s), std::ios::binary) << old;
    const std::string args = fmt::format("restore config --auto --daemon-port {}", FreePort());

    // 100 blocks: enough for the log record, far too little for the copy.
    ProcResult killed = ShellVerorize(s, "ulimit -f 100; exec", args);
    EXPECT_EQ(killed.status, 128 + SIGXFSZ) << killed.err;
    EXPECT_EQ(ReadFile(ConfFile(s)), old);

    // An ignored signal stays ignored across exec. The write then fails with EFBIG ("File too
    // large") instead of killing the tool, which reports it with status 9.
    ProcResult full = ShellVerorize(s, "trap '' XFSZ; ulimit -f 100; exec", args);
    EXPECT_EQ(full.status, 9);
    EXPECT_NE(full.err.find("Restore config failed: Failed to export zorqa config, err = write "), std::string::npos)
        << full.err;
    EXPECT_NE(full.err.find(": File too large\n"), std::string::npos) << full.err;
    EXPECT_EQ(ReadFile(ConfFile(s)), old);

    // Without the limit the same copy restores, so the earlier failures came only from the limit.
    ProcResult done = ShellVerorize(s, "", args);
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(ReadFile(ConfFile(s)), big);
}

// ---------------------------------------------------------------------------
// update mount_dependency

const std::string k_override = "[Unit]\nBindsTo=zorqa.service\nAfter=zorqa.service\n";

// One daemon (the verb needs it) and one host root for the whole suite; each test
// lays out its own fstab, links and drop-ins.
class MountDependencyE2E : public ::testing::Test {
protected:
    // One sandbox and one daemon are shared by every test in the suite. SetUp checks readiness
    // before each test.
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        s_daemon = new Daemon(*s_sandbox, {"--sync-rate", "1000000"});
    }
    static void TearDownTestSuite() {
        delete s_daemon;
        delete s_sandbox;
    }

    // The directories a test may change are wiped first, so no earlier test's fstab, links,
    // scripts or permissions carry over. The error_code overloads keep an absent directory from
    // throwing.
    void SetUp() override {
        ASSERT_TRUE(s_daemon->ready());
        const Sandbox& s = *s_sandbox;
        std::error_code ec;
        for (const char* dir : {"etc", "dev/disk", "sys/dev", "sys/devices", "bin"}) {
            fs::remove_all(s.host() / dir, ec);
        }
        fs::remove(systemctl_log(), ec);
        fs::create_directories(s.host() / "etc/systemd/system");
        fs::create_directories(s.host() / "dev/disk/by-uuid");
        fs::create_directories(s.host() / "sys/dev/block");
        fs::create_directories(s.host() / "bin");
        // zvd0n1, zvd0n2 and zvd2n1 are reachable by UUID below. sda1 is only named by path in
        // fstab.
        for (const char* dev : {"zvd0n1", "zvd0n2", "zvd2n1", "sda1"}) {
            s.WriteHostFile(std::string("/dev/") + dev, "");
        }
        // By-uuid links resolve relative to /dev/disk/by-uuid, so "../../zvd0n1" points to
        // /dev/zvd0n1.
        Link("../../zvd0n1", "/dev/disk/by-uuid/1111-aaaa");
        Link("../../zvd0n2", "/dev/disk/by-uuid/2222-bbbb");
        Link("../../zvd2n1", "/dev/disk/by-uuid/3333-cccc");
        s.WriteHostFile("/dev/dm-3", "");
        s.WriteHostFile("/dev/dm-4", "");
        // Major:minor 259:7 resolves to a virtual block device zvd1n1. The fake dmsetup table for
        // dm-3 names 259:7, which is how /mnt/fast-cache ends up added.
        fs::create_directories(s.host() / "sys/devices/virtual/block/zvd1n1");
        Link("../../devices/virtual/block/zvd1n1", "/sys/dev/block/259:7");
        // Only "table /dev/dm-3" gets an answer; any other call exits 1. That is how the lookup
        // for dm-4 fails.
        Script("dmsetup",
               "[ \"$1 $2\" = \"table /dev/dm-3\" ] || exit 1\n"
               "echo '0 2097152 stripecache 8 259:7 4096 wb'\n");
        // Appends each call's arguments to the log named by SYSTEMCTL_LOG, so a test can count the
        // daemon-reload calls.
        Script("systemctl", "echo \"$@\" >> \"$SYSTEMCTL_LOG\"\n");
    }

    static fs::path unit_dir() { return s_sandbox->host() / "etc/systemd/system"; }
    static fs::path systemctl_log() { return s_sandbox->root() / "systemctl.log"; }

    // The link path is joined as a string because it starts with "/". A path "/" join would
    // discard the host root and write on the real system.
    void Link(const std::string& target, const std::string& link) const {
        fs::create_symlink(target, s_sandbox->host().string() + link);
    }
    // Mode 755, so the scripts also run for the unprivileged user that Update may switch to.
    void Script(const std::string& name, const std::string& body) const {
        fs::path p = s_sandbox->host() / "bin" / name;
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    }
    // Writes <unit>.mount.d/override.conf, the layout the tool adds and removes.
    void DropIn(const std::string& unit, const std::string& content) const {
        fs::create_directories(unit_dir() / (unit + ".mount.d"));
        std::ofstream(unit_dir() / (unit + ".mount.d/override.conf"), std::ios::binary) << content;
    }

    // verorize update mount_dependency, optionally as an unprivileged user (so that
    // permissions bite even when the suite runs as root).
    ProcResult Update(std::vector<std::string> extra = {}, bool unprivileged = false) const {
        // The host bin goes first on PATH, so the fake dmsetup and systemctl are found before real
        // ones.
        const Sandbox& s = *s_sandbox;
        std::vector<std::string> argv;
        std::map<std::string, std::string> env = EnvWith(
            s, {{"PATH", (s.host() / "bin").string() + ":/usr/bin:/bin"}, {"SYSTEMCTL_LOG", systemctl_log().string()}});
        // Only as root does the run switch to uid and gid 65534 with no supplementary groups. A
        // non-root suite already runs unprivileged. ProgramFiles points at a directory the test
        // makes world-writable.
        if (unprivileged && ::geteuid() == 0) {
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            env["ProgramFiles"] = (s.root() / "pf-nobody").string();
        }
        argv.insert(argv.end(),
                    {VerorizeBin(), "update", "mount_dependency", "--daemon-port", std::to_string(s_daemon->port())});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv, env);
    }

    // Every file under the unit directory with its content, inode and mtime.
    static std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> snap;
        for (const auto& e : fs::recursive_directory_iterator(unit_dir())) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            snap[fs::relative(e.path(), unit_dir()).string()] =
                fmt::format("{}|{}|{}", e.is_directory() ? std::string("dir") : ReadFile(e.path()), st.st_ino,
                            st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
        }
        return snap;
    }

    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
};
Sandbox* MountDependencyE2E::s_sandbox = nullptr;
Daemon* MountDependencyE2E::s_daemon = nullptr;

TEST_F(MountDependencyE2E, BindsVirtualDriveMountsRemovesStaleOnesAndASecondRunChangesNothing) {
    // "\040" is the fstab escape for a space and comes back as "/mnt/my files". The swap line's
    // "none" is not a mount point, and 4444-dddd has no by-uuid link.
    s_sandbox->WriteHostFile("/etc/fstab",
                             "# <file system> <mount point> <type> <options> <dump> <pass>\n"
                             "UUID=1111-aaaa /mnt/data ext4 defaults 0 2\n"
                             "/dev/dm-3 /mnt/fast-cache xfs defaults 0 0\n"
                             "/dev/sda1 /mnt/plain ext4 defaults 0 0\n"
                             "UUID=2222-bbbb /mnt/my\\040files ext4 defaults 0 0\n"
                             "UUID=3333-cccc none swap sw 0 0\n"
                             "UUID=4444-dddd /mnt/gone ext4 defaults 0 0\n"
                             "/dev/dm-4 /mnt/cache2 xfs defaults 0 0\n");
    DropIn("mnt-data", k_override);            // already there: kept
    DropIn("mnt-gone", k_override);            // its by-uuid link is missing for now: kept
    DropIn("mnt-cache2", k_override);          // dmsetup fails for its device: kept
    DropIn("mnt-old", k_override);             // no longer in fstab: removed
    DropIn("mnt-fast-cache", k_override);      // the old naming, which systemd reads as /mnt/fast/cache
    DropIn("mnt-plain", k_override);           // on a plain disk: removed
    DropIn("mnt-foreign", k_override + "\n");  // not ours: never touched

    ProcResult r = Update();

    // The summary comes first, then the added points and the removed points, each group in path
    // order.
    EXPECT_EQ(r.err,
              "Update mount dependency successfully.\n"
              "Update mount dependency Added mount point: /mnt/data successfully.\n"
              "Update mount dependency Added mount point: /mnt/fast-cache successfully.\n"
              "Update mount dependency Added mount point: /mnt/my files successfully.\n"
              "Update mount dependency Removed mount point: /mnt/fast/cache successfully.\n"
              "Update mount dependency Removed mount point: /mnt/old successfully.\n"
              "Update mount dependency Removed mount point: /mnt/plain successfully.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    // Exactly one daemon-reload per run.
    EXPECT_EQ(ReadFile(systemctl_log()), "daemon-reload\n");
    std::vector<std::string> dirs;
    for (const auto& e : fs::directory_iterator(unit_dir())) {
        dirs.push_back(e.path().filename().string());
        if (e.path().filename() != "mnt-foreign.mount.d") {
            EXPECT_EQ(ReadFile(e.path() / "override.conf"), k_override) << e.path();
        }
    }
    std::sort(dirs.begin(), dirs.end());
    // Unit names escape "-" as \x2d and a space as \x20. /mnt/fast-cache becomes
    // mnt-fast\x2dcache, which is why the old mnt-fast-cache drop-in reads as /mnt/fast/cache and
    // is removed.
    EXPECT_EQ(dirs, (std::vector<std::string>{"mnt-cache2.mount.d", "mnt-data.mount.d", "mnt-fast\\x2dcache.mount.d",
                                              "mnt-foreign.mount.d", "mnt-gone.mount.d", "mnt-my\\x20files.mount.d"}));
    EXPECT_EQ(ReadFile(unit_dir() / "mnt-foreign.mount.d/override.conf"), k_override + "\n");

    const auto before = Snapshot();
    // A second run in JSON, with nothing to remove. RemovedDependencies is then null, not an empty
    // list.
    ProcResult again = Update({"--format", "json"});
    EXPECT_EQ(again.err, "Update mount dependency successfully.\n");
    EXPECT_EQ(again.status, 0);
    auto doc = again.json();
    EXPECT_EQ(doc["Result"].dump(),
              R"({"DependedMountPoints":["/mnt/data","/mnt/fast-cache","/mnt/my files"],"RemovedDependencies":null})");
    EXPECT_EQ(Snapshot(), before);
    // The reload runs even when no file changes.
    EXPECT_EQ(ReadFile(systemctl_log()), "daemon-reload\ndaemon-reload\n");
}

TEST_F(MountDependencyE2E, FailuresAreReportedNotClaimedAsDone) {
    if (::geteuid() != 0 && ::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    }
    const Sandbox& s = *s_sandbox;
    s.WriteHostFile("/etc/fstab",
                    "UUID=1111-aaaa /mnt/data ext4 defaults 0 2\n"
                    "UUID=2222-bbbb /mnt/ro ext4 defaults 0 2\n");
    // Created with default permissions, so the unprivileged user cannot remove files inside it.
    // Opening the unit directory and mnt-old.mount.d to everyone lets mnt-data be created and
    // mnt-old be removed.
    DropIn("mnt-locked", k_override);  // stale, in a directory the user cannot change
    DropIn("mnt-old", k_override);
    fs::create_directories(unit_dir() / "mnt-ro.mount.d");  // the user cannot write here
    fs::permissions(unit_dir(), fs::perms::all);
    fs::permissions(unit_dir() / "mnt-old.mount.d", fs::perms::all);
    // Emptied and made writable by others, so the fake systemctl running as the other user can
    // append.
    std::ofstream(systemctl_log()) << "";
    fs::permissions(systemctl_log(), fs::perms::others_write, fs::perm_options::add);
    fs::create_directories(s.root() / "pf-nobody");
    fs::permissions(s.root() / "pf-nobody", fs::perms::all);

    ProcResult r = Update({}, /*unprivileged=*/true);

    const std::string dir = unit_dir().string();
    // The temporary file's name is random.
    const std::string err = std::regex_replace(r.err, std::regex(R"(\.tmp-[0-9a-f]{8})"), ".tmp-X");
    // The summary carries the locked-removal error, while each mount point's line carries its own
    // result. Successful points are still done and reported.
    EXPECT_EQ(err, "Update mount dependency failed: remove " + dir +
                       "/mnt-locked.mount.d/override.conf: Permission denied\n"
                       "Update mount dependency Added mount point: /mnt/data successfully.\n"
                       "Update mount dependency Add mount point: /mnt/ro failed: open " +
                       dir +
                       "/mnt-ro.mount.d/override.conf.tmp-X: Permission denied\n"
                       "Update mount dependency Remove mount point: /mnt/locked failed: remove " +
                       dir +
                       "/mnt-locked.mount.d/override.conf: Permission denied\n"
                       "Update mount dependency Removed mount point: /mnt/old successfully.\n");
    // Any failure gives status 2.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile(systemctl_log()), "daemon-reload\n");  // the reload still ran
    EXPECT_EQ(ReadFile(unit_dir() / "mnt-locked.mount.d/override.conf"), k_override);
    EXPECT_FALSE(fs::exists(unit_dir() / "mnt-old.mount.d"));
    EXPECT_FALSE(fs::exists(unit_dir() / "mnt-ro.mount.d/override.conf"));
    EXPECT_EQ(ReadFile(unit_dir() / "mnt-data.mount.d/override.conf"), k_override);

    // /mnt/ro is still listed as depended on, although its drop-in could not be written, and the
    // status stays 2.
    ProcResult json = Update({"--format", "json"}, /*unprivileged=*/true);
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(json.json()["Result"].dump(),
              R"({"DependedMountPoints":["/mnt/data","/mnt/ro"],"RemovedDependencies":null})");
}

TEST_F(MountDependencyE2E, ReloadFailureAndBadFstabAreTheCommandsError) {
    s_sandbox->WriteHostFile("/etc/fstab", "UUID=1111-aaaa /mnt/data ext4 defaults 0 2\n");
    // Replaces the logging systemctl with one that fails. The reload error then becomes the
    // command's error, after the drop-in was already written.
    Script("systemctl", "exit 1\n");
    ProcResult reload = Update();
    EXPECT_EQ(reload.err,
              "Update mount dependency failed: exit status 1\n"
              "Update mount dependency Added mount point: /mnt/data successfully.\n");
    EXPECT_EQ(reload.status, 2);
    EXPECT_EQ(ReadFile(unit_dir() / "mnt-data.mount.d/override.conf"), k_override);

    // A single field is rejected with a 1-based line number.
    s_sandbox->WriteHostFile("/etc/fstab", "UUID=1111-aaaa\n");
    ProcResult malformed = Update();
    EXPECT_EQ(malformed.err, "Update mount dependency failed: fstab line 1 has no mount point\n");
    EXPECT_EQ(malformed.status, 2);

    fs::remove(s_sandbox->host() / "etc/fstab");
    ProcResult missing = Update();
    // The message names the host path /etc/fstab, not the sandbox path.
    EXPECT_EQ(missing.err, "Update mount dependency failed: open /etc/fstab: No such file or directory\n");
    EXPECT_EQ(missing.status, 2);
}

}  // namespace
}  // namespace e2e
