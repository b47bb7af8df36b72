// Crash safety end to end: the writer of a state file is killed with SIGKILL at seeded
// random moments, and afterwards the file holds the old or the new content, never a mix.
// The writers are the tool restoring zorqa.conf and the stand-in daemon saving its state.

#include <fcntl.h>
#include <fmt/core.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/restore/metadata_copy.h"
#include "zorqaapi_private.pb.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts `args` with the process environment plus `env`, output discarded; the caller
// kills and reaps it.
pid_t Spawn(std::vector<std::string> args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (env.count(entry.substr(0, entry.find('='))) == 0) {
            envs.push_back(entry);
        }
    }
    for (const auto& [k, v] : env) {
        envs.push_back(k + "=" + v);
    }
    std::vector<char*> c_args;
    for (auto& a : args) {
        c_args.push_back(a.data());
    }
    c_args.push_back(nullptr);
    std::vector<char*> c_env;
    for (auto& e : envs) {
        c_env.push_back(e.data());
    }
    c_env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

int Reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How long one undisturbed run of `args` takes: the range the kills are spread over.
std::chrono::microseconds TimeOneRun(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env) {
    const auto start = Clock::now();
    const pid_t pid = Spawn(args, env);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(Reap(pid), 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// ---------------------------------------------------------------------------
// restore config replaces zorqa.conf with a configuration of several hundred KiB.

TEST(CrashSafetyE2E, RestoreKilledAnywhereLeavesTheOldOrTheNewConfiguration) {
    Sandbox s;
    const std::string fresh = restore_test::ConfigWithUnknownFields(9, 600 * 1024);
    fs::create_directories(s.host() / "sys/block/sda");
    restore_test::WriteImage((s.host() / "dev/sda").string(), 128ULL * 1024 * 1024,
                             restore_test::BuildCopy({.config = fresh}));
    const fs::path conf = s.product() / "OrvexRAID/conf/zorqa.conf";
    fs::create_directories(conf.parent_path());
    const std::string old = restore_test::ConfigWithUnknownFields(1);
    auto put_old = [&] { std::ofstream(conf, std::ios::binary | std::ios::trunc) << old; };
    put_old();
    const std::vector<std::string> args = {BinDir() + "/verorize",    "restore", "config", "--auto", "--daemon-port",
                                           std::to_string(FreePort())};

    const auto span = TimeOneRun(args, s.env());
    ASSERT_EQ(ReadFile(conf), fresh);

    std::mt19937 rng(2);  // seeded: a failure repeats
    std::uniform_int_distribution<long> at(0, span.count());
    int killed_before_the_end = 0;
    for (int i = 0; i < 30; ++i) {
        put_old();
        const pid_t pid = Spawn(args, s.env());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(at(rng)));
        KillAndReap(pid);
        const std::string now = ReadFile(conf);
        ASSERT_TRUE(now == old || now == fresh) << "iteration " << i << ": " << now.size() << " bytes, a mix";
        killed_before_the_end += now == old ? 1 : 0;
    }
    // Most kills land before the rename, or the loop proves nothing.
    EXPECT_GT(killed_before_the_end, 0);
}

// ---------------------------------------------------------------------------
// The daemon saves zorqa.conf after every change; killed at any moment, the next start
// must load what it left, and the file must hold the state before or after the change.

pid_t DaemonPid(const fs::path& state_dir) {
    const std::string wanted = std::string("--state-dir") + '\0' + state_dir.string() + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string cmdline = ReadFile(entry.path() / "cmdline");
        if (cmdline.find("zorqa_server") != std::string::npos && cmdline.find(wanted) != std::string::npos) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

TEST(CrashSafetyE2E, DaemonKilledAnywhereLeavesAStateItLoads) {
    Sandbox s;
    const std::vector<std::string> options = {"--inventory", s.WriteFile("inventory.json", ControllerInventory(8)),
                                              "--sync-rate", "1000000"};
    const fs::path conf = s.state() / "zorqa.conf";
    auto command = [&s](int port, int i) {
        std::vector<std::string> args = {BinDir() + "/verorize"};
        if (i % 2 == 0) {
            args.insert(args.end(), {"create", "pd", "/dev/nvme0-7", "-q"});
        } else {
            args.insert(args.end(), {"delete", "pd", "0-7"});
        }
        args.insert(args.end(), {"--daemon-port", std::to_string(port)});
        return args;
    };

    std::chrono::microseconds span{};
    {
        Daemon d(s, options);
        ASSERT_TRUE(d.ready()) << d.log();
        span = TimeOneRun(command(d.port(), 0), s.env());
        ASSERT_EQ(Reap(Spawn(command(d.port(), 1), s.env())), 0);
    }

    std::mt19937 rng(3);
    std::uniform_int_distribution<long> at(0, span.count());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(fmt::format("iteration {}", i));
        // A start that fails here means the previous kill left a state that does not load.
        Daemon d(s, options);
        ASSERT_TRUE(d.ready()) << d.log();
        const pid_t daemon_pid = DaemonPid(s.state());
        ASSERT_GT(daemon_pid, 0);
        // Bring the state to a known side first: no PDs on even rounds, all eight on odd.
        zqapi::ZorqaConfig before;
        ASSERT_TRUE(before.ParseFromString(ReadFile(conf)));
        const size_t start_pds = before.pd_map_v3().size();

        const pid_t tool = Spawn(command(d.port(), start_pds == 0 ? 0 : 1), s.env());
        ASSERT_GT(tool, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(at(rng)));
        // Killed but left for the harness to reap; wait until it is gone.
        ::kill(daemon_pid, SIGKILL);
        siginfo_t info{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(daemon_pid), &info, WEXITED | WNOWAIT), 0);
        // The tool's outcome is not the point here (and it may sit out its dial deadline).
        KillAndReap(tool);

        zqapi::ZorqaConfig after;
        ASSERT_TRUE(after.ParseFromString(ReadFile(conf))) << "zorqa.conf does not decode";
        EXPECT_GE(after.config_epoch(), before.config_epoch());
        const size_t pds = after.pd_map_v3().size();
        EXPECT_TRUE(pds == 0 || pds == 8) << pds << " PDs: a half-saved change";
        EXPECT_EQ(after.pd_id_map().size(), pds);
        EXPECT_EQ(after.pd_map().size(), pds);
    }
    // The last kill's leftovers load too.
    Daemon last(s, options);
    EXPECT_TRUE(last.ready()) << last.log();
}

// A full disk under the daemon: the change is refused as not saved, and the file on
// disk keeps the last saved state.
TEST(CrashSafetyE2E, DaemonOnAFullDiskKeepsTheSavedStateAndSaysSo) {
    Sandbox s;
    // An ignored SIGXFSZ is inherited by the daemon, so a write past the limit fails
    // with EFBIG instead of killing it.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved);
    Daemon d(s, {"--inventory", s.WriteFile("inventory.json", ControllerInventory(4)), "--sync-rate", "1000000"});
    ::sigaction(SIGXFSZ, &saved, nullptr);
    ASSERT_TRUE(d.ready()) << d.log();
    ProcResult first = Verorize(s, d.port(), {"create", "pd", "/dev/nvme0", "-q"});
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path conf = s.state() / "zorqa.conf";
    const std::string kept = ReadFile(conf);

    const pid_t pid = DaemonPid(s.state());
    ASSERT_GT(pid, 0);
    const rlimit full{0, 0};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &full, nullptr), 0);

    ProcResult r = Verorize(s, d.port(), {"create", "pd", "/dev/nvme1", "-q", "--format", "json"});
    EXPECT_EQ(r.status, 13) << r.err;
    const std::string line = r.first_err_line();
    EXPECT_EQ(line.rfind("Create physical drive failed: The change was applied but could not be saved: ", 0), 0u)
        << r.err;
    EXPECT_NE(line.find("File too large"), std::string::npos) << r.err;
    EXPECT_FALSE(r.json().is_discarded()) << r.out;
    EXPECT_EQ(ReadFile(conf), kept);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(s.state())) {
        left.push_back(entry.path().filename().string());
    }
    for (const std::string& name : left) {
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << "a temporary file was left: " << name;
    }
}

// ---------------------------------------------------------------------------
// delete drive_group of an MD group rewrites the MD bookkeeping file.

TEST(CrashSafetyE2E, MDGroupDeleteKilledAnywhereLeavesTheOldOrTheNewBookkeeping) {
    Sandbox s;
    Daemon d(s, {"--inventory", s.WriteFile("inventory.json", ControllerInventory(2)), "--sync-rate", "1000000"});
    ASSERT_TRUE(d.ready()) << d.log();
    // Many MD groups with long identities: one save is many write calls.
    zqapi::MDConfig old_config;
    for (uint32_t g = 0; g < 1500; ++g) {
        const uint32_t dg_id = 4 + g;
        auto& dg = (*old_config.mutable_dg_map())[dg_id];
        dg.set_id(static_cast<int32_t>(dg_id));
        dg.set_mode("raid1");
        for (uint32_t m = 0; m < 2; ++m) {
            const auto pd_id = static_cast<int32_t>(32 + 2 * g + m);
            const std::string nqn = fmt::format("nqn.md.{}.{}", pd_id, std::string(200, 'x'));
            (*dg.mutable_pds())[pd_id] = nqn;
            auto& pd = (*old_config.mutable_pd_map())[static_cast<uint32_t>(pd_id)];
            pd.set_id(pd_id);
            pd.set_guid(nqn);
            pd.set_dg_id(static_cast<int32_t>(dg_id));
        }
    }
    const std::string old_bytes = old_config.SerializeAsString();
    const std::string md_file = "/etc/zorqa/zorqa_md.conf";
    const fs::path md_path = s.host() / "etc/zorqa/zorqa_md.conf";
    const std::vector<std::string> args = {BinDir() + "/verorize",  "delete", "dg", "4", "--daemon-port",
                                           std::to_string(d.port())};

    s.WriteHostFile(md_file, old_bytes);
    const auto span = TimeOneRun(args, s.env());
    zqapi::MDConfig new_config;
    ASSERT_TRUE(new_config.ParseFromString(ReadFile(md_path)));
    ASSERT_EQ(new_config.dg_map().count(4), 0u);
    ASSERT_EQ(new_config.dg_map().size(), old_config.dg_map().size() - 1);

    using google::protobuf::util::MessageDifferencer;
    std::mt19937 rng(4);
    std::uniform_int_distribution<long> at(0, span.count());
    int killed_before_the_end = 0;
    for (int i = 0; i < 30; ++i) {
        s.WriteHostFile(md_file, old_bytes);
        const pid_t pid = Spawn(args, s.env());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(at(rng)));
        KillAndReap(pid);
        zqapi::MDConfig now;
        ASSERT_TRUE(now.ParseFromString(ReadFile(md_path))) << "iteration " << i << ": does not decode";
        ASSERT_TRUE(MessageDifferencer::Equals(now, old_config) || MessageDifferencer::Equals(now, new_config))
            << "iteration " << i << ": a mix";
        killed_before_the_end += MessageDifferencer::Equals(now, old_config) ? 1 : 0;
    }
    EXPECT_GT(killed_before_the_end, 0);
    // A killed delete leaves nothing that stops the next one (no stale lock).
    s.WriteHostFile(md_file, old_bytes);
    const pid_t again = Spawn(args, s.env());
    ASSERT_GT(again, 0);
    EXPECT_EQ(Reap(again), 0);
}

}  // namespace
}  // namespace e2e
