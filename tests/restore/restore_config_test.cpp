// restore config in-process: real drive images under a temporary host root, the
// answers typed on standard input.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "internal/cli/command.h"
#include "internal/subcmd/verb.h"
#include "internal/zqutils/context.h"
#include "tests/restore/metadata_copy.h"

namespace {

namespace fs = std::filesystem;
using restore_test::BuildCopy;
using restore_test::ConfigWithUnknownFields;

// Each image is 128 MiB, so a copy placed 64 MiB before the aligned end starts 64 MiB into the
// file.
constexpr uint64_t k_image_bytes = 128ULL * 1024 * 1024;

// A port nothing listens on: bound a moment ago, then released.
int RefusedPort() {
    // Binding to port 0 on loopback lets the kernel pick a free port, getsockname reads which one,
    // and closing releases it, so the command's connection attempt finds no listener.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A missing file leaves the stream failed, so the result is an empty string rather than an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    std::string out;
    std::string err;
    int code = 0;
};

class RestoreConfig : public ::testing::Test {
protected:
    // TZ is set to UTC so the listed times end in "+0000 UTC"; two random_device draws name a
    // fresh root per test, with /sys/block present so drive enumeration can succeed.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::random_device rd;
        m_root = fs::temp_directory_path() / ("zq-restore-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(host() / "sys/block");
        fs::create_directories(conf_dir());
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path host() const { return m_root / "host"; }
    // The target directory the tests expect: Run points ProgramFiles at <root>/pf, and the command
    // writes zorqa.conf here.
    fs::path conf_dir() const { return m_root / "pf/OrvexRAID/conf"; }

    // A drive the platform lists: /sys/block/<name> and its image /dev/<name>.
    void AddDrive(const std::string& name, const std::string& copy) {
        // An empty `copy` gives a listed drive whose image holds no metadata copy, which the
        // command reports as skipped.
        fs::create_directories(host() / "sys/block" / name);
        restore_test::WriteImage((host() / "dev" / name).string(), k_image_bytes, copy);
    }

    // A `port` of 0 means a fresh refused port; a caller passes its own only to hold the port with
    // a listener.
    Outcome Run(std::vector<std::string> args, const std::string& typed, int port = 0) {
        std::istringstream in(typed);
        std::ostringstream out;
        std::ostringstream err;
        zqutils::Context ctx;
        ctx.in = &in;
        ctx.out = &out;
        ctx.err = &err;
        ctx.port = port != 0 ? port : RefusedPort();
        // Copied into the lambda by value, so the lookup stays valid for as long as ctx.env is
        // used.
        std::map<std::string, std::string> env = {{"ZORQA_HOST_ROOT", host().string()},
                                                  {"ProgramFiles", (m_root / "pf").string()}};
        ctx.env = [env](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // The liveness hook always answers no, so only a port that accepts connections makes the
        // command refuse.
        ctx.daemon_alive = [](int) { return false; };
        cli::Command root;
        root.use = "verorize";
        root.add_command(subcmd::NewRestoreCmd(ctx));
        // Only the restore verb is registered under the root, so every argument list is prefixed
        // with it.
        args.insert(args.begin(), "restore");
        cli::IO io{in, out, err};
        cli::ExecuteResult result = cli::Execute(root, args, io);
        return {out.str(), err.str(), result.status.code()};
    }

    fs::path m_root;
};

// Two valid copies, newest second, and one drive without a copy between them.
TEST_F(RestoreConfig, ListsCandidatesAndWritesTheChosenCopyByteForByte) {
    const std::string older = ConfigWithUnknownFields(4);
    const std::string newer = ConfigWithUnknownFields(6, 40);
    AddDrive("nvme0n1", BuildCopy({.config = older, .timestamp = 1700000000}));
    // A drive without a copy sits between the two valid ones; the menu numbers only the copies
    // found, so index 1 is nvme2n1, not nvme1n1.
    AddDrive("nvme1n1", "");
    // The UUID prints the bytes of uuid_low lowest first, then uuid_high, so 0xffeeddccbbaa9988
    // shows as 8899aabb-ccdd-eeff-090a-0b0c0d0e0f10.
    AddDrive("nvme2n1", BuildCopy({.config = newer, .timestamp = 1700000100, .uuid_low = 0xffeeddccbbaa9988ULL}));

    // Answers the menu with 1 and confirms with y; both prompts end without a newline, as the
    // expected output shows.
    Outcome r = Run({"config"}, "1\ny\n");

    const std::string conf = (conf_dir() / "zorqa.conf").string();
    EXPECT_EQ(r.out,
              "Found the following configs:\n"
              "0: Device /dev/nvme0n1, UUID 01020304-0506-0708-090a-0b0c0d0e0f10, Epoch 4, Time 2023-11-14 22:13:20 "
              "+0000 UTC\n"
              "1: Device /dev/nvme2n1, UUID 8899aabb-ccdd-eeff-090a-0b0c0d0e0f10, Epoch 6, Time 2023-11-14 22:15:00 "
              "+0000 UTC\n"
              "Please select one config to restore (0-1): "
              "Restore to " +
                  conf + " (y/N)?: ");
    EXPECT_EQ(r.err,
              "Skip /dev/nvme1n1: no config found\n"
              "Restore config zorqa.conf successfully.\n");
    EXPECT_EQ(r.code, 0);
    // The written file must equal the newer config exactly, including the unknown fields and its
    // 40 filler bytes, not a re-encoding of it.
    EXPECT_EQ(ReadFile(conf), newer);
    struct stat st {};
    ASSERT_EQ(::stat(conf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);  // it holds SED keys
}

struct AnswerCase {
    std::string typed;
    std::string result_line;
    int code;
    // `restored` indexes `configs`, matching menu order since sda is listed before sdb.
    int restored;  // index of the copy written, -1: the old file stays
};

// GoogleTest uses this to show the typed input in failure messages instead of raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class RestoreAnswers : public RestoreConfig, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RestoreAnswers, ChoiceAndConfirmation) {
    const AnswerCase& c = GetParam();
    const std::vector<std::string> configs = {ConfigWithUnknownFields(1), ConfigWithUnknownFields(2)};
    AddDrive("sda", BuildCopy({.config = configs[0]}));
    AddDrive("sdb", BuildCopy({.config = configs[1]}));
    std::ofstream(conf_dir() / "zorqa.conf") << "old";

    Outcome r = Run({"config"}, c.typed);

    EXPECT_EQ(r.err, c.result_line);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(ReadFile(conf_dir() / "zorqa.conf"), c.restored < 0 ? "old" : configs[static_cast<size_t>(c.restored)]);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, RestoreAnswers,
    ::testing::Values(AnswerCase{"1\ny\n", "Restore config zorqa.conf successfully.\n", 0, 1},
                      AnswerCase{"0\nY\n", "Restore config zorqa.conf successfully.\n", 0, 0},
                      AnswerCase{"0x1\ny\n", "Restore config zorqa.conf successfully.\n", 0, 1},
                      AnswerCase{"01 extra\ny\n", "Restore config zorqa.conf successfully.\n", 0, 1},
                      AnswerCase{"2\n", "Restore config failed: Invalid selection: 2\n", 9, -1},
                      AnswerCase{"x\n", "Restore config failed: Invalid selection: 0\n", 9, -1},
                      AnswerCase{"-1\n", "Restore config failed: Invalid selection: -1\n", 9, -1},
                      AnswerCase{"600\n", "Restore config failed: Invalid selection: 511\n", 9, -1},
                      AnswerCase{"", "Restore config failed: Invalid selection: 0\n", 9, -1},
                      AnswerCase{"1\n\n", "Restore config failed: operation canceled\n", 1, -1},
                      AnswerCase{"1\n", "Restore config failed: operation canceled\n", 1, -1},
                      AnswerCase{"1\nn\n", "Restore config failed: operation canceled\n", 1, -1},
                      AnswerCase{"1\nN\n", "Restore config failed: operation canceled\n", 1, -1},
                      AnswerCase{"1\nyes\n", "Restore config failed: Unknown answer: yes\n", 9, -1}));

TEST_F(RestoreConfig, AutoTakesTheNewestWithoutAsking) {
    // A timestamp of 0 prints an empty Time field.
    AddDrive("sda", BuildCopy({.config = ConfigWithUnknownFields(1), .timestamp = 0}));
    AddDrive("sdb", BuildCopy({.config = ConfigWithUnknownFields(2), .timestamp = 1700000000}));
    // sdb and sdc share the newest timestamp; the expected choice is sdb, the earlier listed one,
    // not the higher epoch 3.
    AddDrive("sdc", BuildCopy({.config = ConfigWithUnknownFields(3), .timestamp = 1700000000}));

    // With -a nothing is read from standard input, so an empty input must not fail the run.
    Outcome r = Run({"config", "-a"}, "");

    const std::string conf = (conf_dir() / "zorqa.conf").string();
    EXPECT_EQ(
        r.out,
        "Found the following configs:\n"
        "0: Device /dev/sda, UUID 01020304-0506-0708-090a-0b0c0d0e0f10, Epoch 1, Time \n"
        "1: Device /dev/sdb, UUID 01020304-0506-0708-090a-0b0c0d0e0f10, Epoch 2, Time 2023-11-14 22:13:20 +0000 UTC\n"
        "2: Device /dev/sdc, UUID 01020304-0506-0708-090a-0b0c0d0e0f10, Epoch 3, Time 2023-11-14 22:13:20 +0000 UTC\n"
        "Automatically selected 1: Device /dev/sdb, UUID 01020304-0506-0708-090a-0b0c0d0e0f10, Epoch 2, Time "
        "2023-11-14 22:13:20 +0000 UTC\n"
        "Restore to " +
            conf + "\n");
    EXPECT_EQ(r.err, "Restore config zorqa.conf successfully.\n");
    EXPECT_EQ(ReadFile(conf), ConfigWithUnknownFields(2));
}

TEST_F(RestoreConfig, EndsEarlyWithoutTouchingTheFile) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool listener;
        bool sys_block;
        std::string out;
        std::string first_err_line;
        int code;
    };
    const std::string refusal =
        "Restore config failed: Please stop the zorqa service before restoring the config, and restart the zorqa "
        "service after restored the config.";
    // Each case must leave the existing "old" file untouched and end with its own first error line
    // and exit code.
    for (const Case& c : std::vector<Case>{
             {"argument", {"config", "extra"}, false, true, "", "Restore config failed: Requires no argument", 3},
             {"port held", {"config", "--auto"}, true, true, "", refusal, 9},
             {"no drive list",
              {"config", "--auto"},
              false,
              false,
              "",
              "Restore config failed: Failed to enumerate devices",
              9},
             {"no copy", {"config"}, false, true, "No zorqa.conf found\n", "Skip /dev/sda: no config found", 0},
         }) {
        SCOPED_TRACE(c.name);
        // The host tree is rebuilt per case so drives from an earlier case are gone; without
        // sys_block there is no /sys/block at all, which makes enumeration fail.
        fs::remove_all(host());
        if (c.sys_block) {
            AddDrive("sda", "");
        }
        std::ofstream(conf_dir() / "zorqa.conf") << "old";
        // -1 marks that no listener was opened and nothing needs closing.
        int listen_fd = -1;
        int port = 0;
        if (c.listener) {
            // Holds the port without ever answering a handshake.
            listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof(addr);
            ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
            ASSERT_EQ(::listen(listen_fd, 4), 0);
            ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            port = ntohs(addr.sin_port);
        }
        // The typed answers would select and confirm a copy if the command got that far, so the
        // unchanged file shows it stopped before writing.
        Outcome r = Run(c.args, "0\ny\n", port);
        if (listen_fd >= 0) {
            ::close(listen_fd);
        }
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        // Exit code 3 is the argument error, whose standard output may carry more than the
        // expected prefix, so only the prefix is compared there.
        if (c.code != 3) {
            EXPECT_EQ(r.out, c.out);
        }
        // Only the first line of standard error is compared; later lines may differ per case.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_err_line);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(ReadFile(conf_dir() / "zorqa.conf"), "old");
    }
}

TEST_F(RestoreConfig, UnwritableTargetIsAnExportFailure) {
    AddDrive("sda", BuildCopy({.config = ConfigWithUnknownFields(1)}));
    // With the directory gone, opening the temporary file beside zorqa.conf fails with ENOENT.
    fs::remove_all(conf_dir());  // the directory is never created

    Outcome r = Run({"config", "--auto"}, "");

    // The temporary name has a varying suffix after ".tmp-", so only the text up to it is
    // compared.
    const std::string prefix = "Restore config failed: Failed to export zorqa config, err = open " +
                               (conf_dir() / "zorqa.conf").string() + ".tmp-";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_NE(r.err.find(": No such file or directory\n"), std::string::npos);
    EXPECT_EQ(r.code, 9);
}

}  // namespace
