// The interactive creation wizard end to end: verorize runs in a real terminal
// (a tmux pane) against zorqa_server; keys are typed with send-keys and the
// screen is read with capture-pane. Standard error goes to a file so the result
// lines are compared exactly; the terminal mode is saved before and after.

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Drives the interactive creation commands through a real terminal and checks what they print, how
// they exit and what the daemon holds afterwards. Each test gets a fresh sandbox and daemon from
// IcreateTest, which can also make drives and groups directly through the API client so that a
// wizard starts from a known state. TerminalRun writes a shell script that records the terminal
// mode, runs the tool with standard error sent to a file, and stores the exit status. It then
// drives that script in a private tmux server, typing keys and polling the captured pane until the
// expected text appears. Only the scripted cases run the tool outside tmux, with standard input
// not a terminal.
constexpr const char* k_tmux = "/usr/bin/tmux";
constexpr int k_wait_polls = 1200;  // 60 s in 50 ms steps: a hang guard, not a timing check
// Block size used to turn the daemon's block counts into bytes and to predict how a requested size
// is rounded to whole blocks.
constexpr uint64_t k_block = 4096;

std::string Nqn(int i) { return fmt::format("nqn.2023-06.com.orvexsim:nvme:E2E{:04d}", i); }

// A file that cannot be opened reads as an empty string, which ToolPid and mode_restored depend
// on.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wraps text in single quotes for sh, writing each embedded quote as '\'' so nothing is expanded;
// for example it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// One verorize run in its own tmux server (own socket), in a 220x50 pane.
class TerminalRun {
public:
    TerminalRun(const Sandbox& sandbox, int port, const std::vector<std::string>& args) {
        // Process-wide counter, so two runs in one test (AnswerSize runs twice) get separate
        // directories such as tty0 and tty1.
        static int s_count = 0;
        m_dir = sandbox.root() / fmt::format("tty{}", s_count++);
        fs::create_directories(m_dir);
        m_socket = (m_dir / "tmux.sock").string();
        std::string command;
        // Each NAME='value' prefix sets that variable for the tool's command only, not for the
        // rest of the script.
        for (const auto& [name, value] : sandbox.env()) {
            command += name + "=" + ShellQuote(value) + " ";
        }
        command += ShellQuote(BinDir() + "/verorize");
        for (const auto& arg : args) {
            command += " " + ShellQuote(arg);
        }
        command += fmt::format(" --daemon-port {}", port);
        // The status goes to rc.tmp first and is then renamed, so Wait never reads a half-written
        // rc.txt. The final exec sleep keeps the pane open after the tool ends, so its last screen
        // can still be captured.
        std::string script = fmt::format(
            "cd {dir}\n"
            "stty -g > stty.before\n"
            "{command} 2> err.txt\n"
            "rc=$?\n"
            "stty -g > stty.after\n"
            "echo $rc > rc.tmp && mv rc.tmp rc.txt\n"
            "exec sleep 600\n",
            fmt::arg("dir", ShellQuote(m_dir.string())), fmt::arg("command", command));
        std::ofstream(m_dir / "run.sh") << script;
        // Ignoring any user configuration keeps the pane behaviour the same on every machine. The
        // 220x50 size is wide enough that the long device lines are not wrapped, so their full
        // text can be matched.
        m_started = Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "220", "-y", "50", "-s", "w",
                          "sh " + ShellQuote((m_dir / "run.sh").string())})
                        .status == 0;
    }
    // The private socket means kill-server stops only this run's tmux server and the sleeping
    // shell inside it.
    ~TerminalRun() { Tmux({"kill-server"}); }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return m_started; }

    // What the pane shows, trailing blank lines dropped.
    std::string Screen() {
        std::string text = Tmux({"capture-pane", "-p", "-t", "w"}).out;
        // When the capture is all newlines, find_last_not_of gives npos and npos + 1 wraps to 0,
        // so the whole text is erased and an empty string is returned.
        text.erase(text.find_last_not_of('\n') + 1);
        return text;
    }

    // Waits until the pane shows `text`; false (with the screen in the failure) after the guard.
    ::testing::AssertionResult WaitFor(const std::string& text) {
        for (int i = 0; i < k_wait_polls; ++i) {
            if (Screen().find(text) != std::string::npos) {
                return ::testing::AssertionSuccess();
            }
            // The screen is read again after rc.txt is seen, because the text may have appeared
            // between the first capture and the tool's exit; only a final screen that still lacks
            // it counts as a failure.
            if (fs::exists(m_dir / "rc.txt") && Screen().find(text) == std::string::npos) {
                return ::testing::AssertionFailure() << "ended without showing \"" << text << "\"; screen:\n"
                                                     << Screen() << "\nstderr:\n"
                                                     << err();
            }
            Pause();
        }
        return ::testing::AssertionFailure() << "never showed \"" << text << "\"; screen:\n" << Screen();
    }

    // tmux key names ("Down", "Space", "Enter", "C-c", "BSpace").
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"send-keys", "-t", "w"};
        args.insert(args.end(), keys.begin(), keys.end());
        Tmux(args);
    }
    // Literal text, as typed.
    void Type(const std::string& text) { Tmux({"send-keys", "-t", "w", "-l", text}); }

    // Waits for verorize to end; its exit status, or -1 after the guard.
    int Wait() {
        for (int i = 0; i < k_wait_polls; ++i) {
            if (fs::exists(m_dir / "rc.txt")) {
                // stoi skips the trailing newline written by echo, so "0\n" reads as 0.
                return std::stoi(ReadText(m_dir / "rc.txt"));
            }
            Pause();
        }
        return -1;
    }

    // The verorize process: the child of the pane's shell; -1 when there is none.
    int ToolPid() {
        // The pane's process is the sh running run.sh, not the tool. The tool is found below as a
        // /proc entry whose parent is that shell.
        std::string shell = Tmux({"display-message", "-p", "-t", "w", "#{pane_pid}"}).out;
        int shell_pid = std::atoi(shell.c_str());
        // Entries that are not processes have no stat file, so they read as empty, rfind returns
        // npos and they are skipped.
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::string stat = ReadText(entry.path() / "stat");
            // The fields are parsed after the last ')' because the command name in parentheses may
            // itself contain spaces or parentheses; the state character comes first, then the
            // parent pid.
            size_t end = stat.rfind(')');
            int pid = 0;
            int ppid = 0;
            char state = 0;
            if (end != std::string::npos && std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == shell_pid && stat.find("(verorize)") != std::string::npos) {
                pid = std::atoi(entry.path().filename().c_str());
                return pid;
            }
        }
        return -1;
    }

    std::string err() const { return ReadText(m_dir / "err.txt"); }
    bool mode_restored() const {
        std::string before = ReadText(m_dir / "stty.before");
        // An empty before-file (the script never got that far) is not counted as a match, even
        // though a missing after-file would also read as empty.
        return !before.empty() && before == ReadText(m_dir / "stty.after");
    }

private:
    ProcResult Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {k_tmux, "-S", m_socket});
        // Each tmux call is capped at 30 s, so a stuck tmux fails the call instead of hanging the
        // test.
        return RunProcess(args, {}, 30);
    }

    fs::path m_dir;
    std::string m_socket;
    bool m_started = false;
};

// A fresh daemon with four 1.92 TB NVMe drives (/dev/nvme0-3, NUMA node i % 2).
class IcreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(k_tmux)) {
            // Skipped rather than failed, so machines without tmux still pass the rest of the
            // suite.
            GTEST_SKIP() << "tmux is not installed";
        }
        std::string inventory = m_sandbox.WriteFile("inventory.json", ControllerInventory(4));
        m_daemon = std::make_unique<Daemon>(
            m_sandbox, std::vector<std::string>{"--inventory", inventory, "--sync-rate", "1000000"});
        ASSERT_TRUE(m_daemon->ready()) << m_daemon->log();
        // The fixture's own API client is used to set up state and to inspect the daemon
        // independently of the tool's output.
        auto client = zqapi::GetAPIClient(m_daemon->port());
        ASSERT_TRUE(client) << client.error().message();
        m_client = std::move(*client);
    }

    std::unique_ptr<TerminalRun> Start(const std::vector<std::string>& args) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        auto run = std::make_unique<TerminalRun>(m_sandbox, m_daemon->port(), args);
        EXPECT_TRUE(run->started());
        return run;
    }

    // PDs made directly through the daemon, for the DG and VD wizards.
    void MakePds(const std::vector<std::string>& devices) {
        zqapi::PhysicalDriveCreateRequest request;
        for (const auto& device : devices) {
            request.add_nvme_devs(device);
        }
        auto reply = m_client->PhysicalDriveCreate(request);
        // ASSERT here returns only from this helper; the calling test keeps running and reports
        // the later mismatches as well.
        ASSERT_TRUE(reply) << reply.error().message();
        // Each device has its own result code, so a reply can succeed overall while one drive
        // fails.
        for (const auto& pd : reply->pds()) {
            ASSERT_EQ(pd.code(), 0) << pd.error_message();
        }
    }

    void MakeDg(const std::vector<uint32_t>& pd_ids) {
        zqapi::DriveGroupCreateRequest request;
        for (uint32_t id : pd_ids) {
            request.add_pd_ids(id);
        }
        request.set_mode(zqapi::DGM_RAID0);
        request.set_init_type(zqapi::DGIT_FORCE_CLEAN);
        auto reply = m_client->DriveGroupCreate(request);
        ASSERT_TRUE(reply) << reply.error().message();
    }

    std::vector<zqapi::PhysicalDriveInfo> Pds() {
        zqapi::PhysicalDriveListRequest request;
        request.set_dg_id(-1);
        request.set_all(true);
        auto reply = m_client->PhysicalDriveList(request);
        EXPECT_TRUE(reply);
        // On a failed reply an empty list is returned, so the size checks in callers fail instead
        // of dereferencing nothing.
        return reply ? std::vector<zqapi::PhysicalDriveInfo>(reply->physical_drives().begin(),
                                                             reply->physical_drives().end())
                     : std::vector<zqapi::PhysicalDriveInfo>{};
    }

    std::vector<zqapi::DriveGroupAbstract> Dgs() {
        zqapi::DriveGroupListRequest request;
        request.set_all(true);
        auto reply = m_client->DriveGroupList(request);
        EXPECT_TRUE(reply);
        return reply
                   ? std::vector<zqapi::DriveGroupAbstract>(reply->drive_groups().begin(), reply->drive_groups().end())
                   : std::vector<zqapi::DriveGroupAbstract>{};
    }

    std::vector<zqapi::VirtualDriveAbstract> Vds() {
        zqapi::VirtualDriveListRequest request;
        request.set_all(true);
        auto reply = m_client->VirtualDriveList(request);
        EXPECT_TRUE(reply);
        return reply ? std::vector<zqapi::VirtualDriveAbstract>(reply->virtual_drives().begin(),
                                                                reply->virtual_drives().end())
                     : std::vector<zqapi::VirtualDriveAbstract>{};
    }

    Sandbox m_sandbox;
    std::unique_ptr<Daemon> m_daemon;
    std::unique_ptr<zqapi::ZorqaAPIClient> m_client;
};

// ---------------------------------------------------------------------------
// icreate physical_drive

TEST_F(IcreateTest, PhysicalDriveChooseTwoAfterSkippedDeviceAndFilter) {
    // nvme0 is bound already, so the kept candidates are nvme1-3 and every
    // filtered or kept position differs from the daemon's list position.
    MakePds({"/dev/nvme0"});
    // With PD0 already made from nvme0, the PDs created here are expected as PD1 and PD2.
    auto run = Start({"icreate", "pd", "--dblfwd"});
    ASSERT_TRUE(run->WaitFor("? Choose one or more NVMe devices:"));
    std::string screen = run->Screen();
    EXPECT_EQ(screen.find("/dev/nvme0,"), std::string::npos) << screen;
    // 1.92e12 bytes is about 1.75 TiB, shown as 1.7 TiB, while the drive-group wizard shows the
    // same drive as 1.9 TB.
    EXPECT_NE(screen.find("> [ ] NUMA:1, Device Path:/dev/nvme1, NQN/WWID:" + Nqn(1) +
                          ", Model:OrvexSim DC1920 NVMe SSD, Capacity:1.7 TiB"),
              std::string::npos)
        << screen;
    // Filter down to nvme3 alone and take it, clear the filter, take nvme2.
    run->Type("e2e0003");
    ASSERT_TRUE(run->WaitFor("? Choose one or more NVMe devices: e2e0003"));
    run->Keys({"Space"});
    ASSERT_TRUE(run->WaitFor("> [x] NUMA:1, Device Path:/dev/nvme3"));
    // The seven BSpace presses remove the seven characters of "e2e0003" to clear the filter. Down
    // then moves from nvme1 to nvme2.
    run->Keys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "Down", "Space"});
    ASSERT_TRUE(run->WaitFor("> [x] NUMA:0, Device Path:/dev/nvme2"));
    run->Keys({"Enter"});
    ASSERT_TRUE(run->WaitFor("? Create new physical drive now? (y/N)"));
    run->Type("y");
    run->Keys({"Enter"});
    EXPECT_EQ(run->Wait(), 0);
    // nvme3 was chosen first, but the results come in list order: Nqn(2) as PD1, then Nqn(3) as
    // PD2.
    EXPECT_EQ(run->err(), fmt::format("Icreate physical drive PD1 ({}) successfully.\n"
                                      "Icreate physical drive PD2 ({}) successfully.\n",
                                      Nqn(2), Nqn(3)));
    EXPECT_TRUE(run->mode_restored());
    screen = run->Screen();
    EXPECT_NE(screen.find("? Create new physical drive now? Yes"), std::string::npos) << screen;
    std::vector<zqapi::PhysicalDriveInfo> pds = Pds();
    ASSERT_EQ(pds.size(), 3u);
    EXPECT_EQ(pds[1].guid(), Nqn(2));
    EXPECT_EQ(pds[2].guid(), Nqn(3));
}

TEST_F(IcreateTest, PhysicalDriveNumaFilterAndCancelAtConfirmation) {
    // -n 1 keeps only devices on NUMA node 1; with node i % 2 these are nvme1 and nvme3.
    auto run = Start({"icreate", "physical_drive", "-n", "1"});
    ASSERT_TRUE(run->WaitFor("? Choose one or more NVMe devices:"));
    std::string screen = run->Screen();
    EXPECT_NE(screen.find("/dev/nvme1,"), std::string::npos) << screen;
    EXPECT_NE(screen.find("/dev/nvme3,"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("/dev/nvme0,"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("/dev/nvme2,"), std::string::npos) << screen;
    // The confirmation question that follows shows that Right left at least one device chosen,
    // since an empty choice skips the question.
    run->Keys({"Right", "Enter"});
    ASSERT_TRUE(run->WaitFor("? Create new physical drive now? (y/N)"));
    run->Keys({"Enter"});  // the default is no
    // Declining is reported as a cancel with status 1, and nothing is created.
    EXPECT_EQ(run->Wait(), 1);
    EXPECT_EQ(run->err(), "Icreate physical drive failed: operation canceled\n");
    EXPECT_TRUE(Pds().empty());
}

TEST_F(IcreateTest, PhysicalDriveNothingChosenAsksNoConfirmation) {
    auto run = Start({"icreate", "pd"});
    ASSERT_TRUE(run->WaitFor("? Choose one or more NVMe devices:"));
    run->Keys({"Enter"});
    EXPECT_EQ(run->Wait(), 1);
    EXPECT_EQ(run->err(), "Icreate physical drive failed: operation canceled\n");
    EXPECT_EQ(run->Screen().find("Create new physical drive now?"), std::string::npos);
}

// ---------------------------------------------------------------------------
// icreate drive_group

TEST_F(IcreateTest, DriveGroupFilterModesByTyping) {
    MakePds({"/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "/dev/nvme3"});
    auto run = Start({"icreate", "dg", "--format", "json"});
    ASSERT_TRUE(run->WaitFor("? Drive group RAID mode:"));
    // The five modes are expected in this exact order, one per line, with the cursor on RAID0.
    EXPECT_NE(run->Screen().find("> RAID0\n  RAID1\n  RAID10\n  RAID5\n  RAID6"), std::string::npos) << run->Screen();
    // "id5" appears in RAID5 alone among the listed mode names, so the filter leaves a single
    // choice.
    run->Type("id5");
    ASSERT_TRUE(run->WaitFor("? Drive group RAID mode: id5\n> RAID5"));
    run->Keys({"Enter"});
    ASSERT_TRUE(run->WaitFor("? Choose one or more physical drives:"));
    EXPECT_NE(run->Screen().find("PD ID:3, NQN/WWID:" + Nqn(3) + ", Model:OrvexSim DC1920 NVMe SSD, Capacity:1.9 TB"),
              std::string::npos)
        << run->Screen();
    // PD0 stays out: all three others by filter-free toggling.
    run->Keys({"Down", "Space", "Down", "Space", "Down", "Space", "Enter"});
    ASSERT_TRUE(run->WaitFor("? Create new drive group now? (y/N)"));
    // A full "yes" is accepted as well as "y".
    run->Type("yes");
    run->Keys({"Enter"});
    EXPECT_EQ(run->Wait(), 0);
    EXPECT_EQ(run->err(), "Icreate drive group DG0 successfully.\n");
    // No JSON document, whatever the format.
    EXPECT_EQ(run->Screen().find("ErrorCode"), std::string::npos);
    std::vector<zqapi::DriveGroupAbstract> dgs = Dgs();
    ASSERT_EQ(dgs.size(), 1u);
    EXPECT_EQ(dgs[0].mode(), zqapi::DGM_RAID5);
    // The three chosen drives make a RAID5 group of PD1-3, with PD0 left out.
    EXPECT_EQ(std::vector<int>(dgs[0].pd_ids().begin(), dgs[0].pd_ids().end()), (std::vector<int>{1, 2, 3}));
}

// Ctrl-C at the first question of each wizard: the command stops there, nothing
// is created and the terminal is back in the mode it was in.
struct InterruptCase {
    std::vector<std::string> args;
    std::string question;
    std::string err;
    int status;
};

// Inherits the four-drive fixture and adds one InterruptCase per instantiation.
class IcreateInterrupt : public IcreateTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(IcreateInterrupt, StopsAndRestoresTerminal) {
    const InterruptCase& c = GetParam();
    MakePds({"/dev/nvme0", "/dev/nvme1"});
    MakeDg({0, 1});
    auto run = Start(c.args);
    ASSERT_TRUE(run->WaitFor(c.question));
    // A typed character first, so Ctrl-C arrives while the prompt holds pending input.
    run->Type("r");
    run->Keys({"C-c"});
    EXPECT_EQ(run->Wait(), c.status);
    // Only a prefix is compared, so any text that follows the result line does not affect the
    // check.
    EXPECT_EQ(run->err().substr(0, c.err.size()), c.err);
    EXPECT_TRUE(run->mode_restored());
    // The counts match what MakePds and MakeDg created, so the interrupted wizard added nothing.
    EXPECT_EQ(Pds().size(), 2u);
    EXPECT_EQ(Dgs().size(), 1u);
    EXPECT_TRUE(Vds().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FirstQuestion, IcreateInterrupt,
    ::testing::Values(
        InterruptCase{
            {"icreate", "pd"}, "? Choose one or more NVMe devices:", "Icreate physical drive failed: interrupt\n", 2},
        InterruptCase{
            {"icreate", "dg"}, "? Drive group RAID mode:", "interrupt\nIcreate drive group failed: interrupt\n", 2},
        InterruptCase{
            {"icreate", "vd"}, "? Select drive group:", "interrupt\nIcreate virtual drive failed: interrupt\n", 3}));

// Killed while a prompt holds the terminal in raw mode: the mode comes back all the same.
TEST_F(IcreateTest, TerminatedAtQuestionRestoresTerminal) {
    auto run = Start({"icreate", "dg"});
    ASSERT_TRUE(run->WaitFor("? Drive group RAID mode:"));
    // The signal must reach the tool itself; killing the pane's shell would skip the stty -g that
    // runs after the tool.
    int pid = run->ToolPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // sh reports a process ended by a signal as 128 plus its number, and run.sh stores that value
    // in rc.txt.
    EXPECT_EQ(run->Wait(), 128 + SIGTERM);
    EXPECT_TRUE(run->mode_restored());
    EXPECT_TRUE(Dgs().empty());
}

// ---------------------------------------------------------------------------
// icreate virtual_drive

// Chooses DG0, answers the size question with `answer` and, when asked, confirms.
struct SizeRun {
    int status;
    std::string err;
    uint64_t free_bytes;
};

class IcreateVirtualDrive : public IcreateTest {
protected:
    void SetUp() override {
        IcreateTest::SetUp();
        // GTEST_SKIP and ASSERT in the base SetUp only return from that function, so this override
        // checks for them before touching m_daemon or the client.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        MakePds({"/dev/nvme0", "/dev/nvme1"});
        MakeDg({0, 1});
    }

    SizeRun AnswerSize(const std::string& answer, bool expect_confirmation) {
        auto run = Start({"icreate", "vd"});
        std::vector<zqapi::DriveGroupAbstract> dgs = Dgs();
        EXPECT_EQ(dgs.size(), 1u);
        // The free space is read before the wizard answers, so the default shown in the size
        // question can be predicted exactly.
        uint64_t free_bytes = dgs.empty() ? 0 : dgs[0].free_block_num() * k_block;
        // EXPECT rather than ASSERT is used here because the function returns a value; a missed
        // screen still lets the run finish and report.
        EXPECT_TRUE(run->WaitFor("? Select drive group:\n> DG ID: 0, Mode: DGM_RAID0, VD Num: "));
        run->Keys({"Enter"});
        EXPECT_TRUE(run->WaitFor(fmt::format("? Virtual drive size (default: {}):", free_bytes)));
        // An empty answer sends Enter alone, which takes the default shown in the question.
        if (!answer.empty()) {
            run->Type(answer);
        }
        run->Keys({"Enter"});
        if (expect_confirmation) {
            EXPECT_TRUE(run->WaitFor("? Create new virtual drive now? (y/N)"));
            run->Type("y");
            run->Keys({"Enter"});
        }
        SizeRun result{run->Wait(), run->err(), free_bytes};
        EXPECT_TRUE(run->mode_restored());
        return result;
    }
};

TEST_F(IcreateVirtualDrive, EnterTakesAllFreeBytesThenFullGroupIsRefused) {
    SizeRun first = AnswerSize("", true);
    EXPECT_EQ(first.status, 0) << first.err;
    // Two 1.92 TB drives in RAID0 give 3.84 TB, shown as 3.8 TB for both capacity and free space.
    std::string choice_echo =
        fmt::format("{{DG ID: 0, Mode: DGM_RAID0, VD Num: 0, Capacity: {0}, Free: {0}, Used: 0 B 0}}", "3.8 TB");
    // The echo of the chosen group ends in '}' and is followed directly by the result line, with
    // no line break between them.
    EXPECT_EQ(first.err, choice_echo + "Icreate virtual drive VD0 in DG0 successfully.\n");
    std::vector<zqapi::VirtualDriveAbstract> vds = Vds();
    ASSERT_EQ(vds.size(), 1u);
    EXPECT_EQ(vds[0].block_num() * k_block, first.free_bytes);
    // ASSERT, because the second run below is only meaningful once the group is full.
    ASSERT_EQ(Dgs()[0].free_block_num(), 0u);

    // The group is full now: its default of 0 is no size.
    SizeRun second = AnswerSize("", false);
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.free_bytes, 0u);
    // With 0 free blocks the default is 0, which is refused without a confirmation question, with
    // status 2.
    EXPECT_NE(second.err.find("}Icreate virtual drive in DG0 failed: VD size MUST greater than 0\n"), std::string::npos)
        << second.err;
    EXPECT_EQ(Vds().size(), 1u);
}

struct SizeCase {
    std::string answer;
    int status;
    std::string line;   // the result line after the choice echo
    uint64_t vd_bytes;  // 0: nothing created
};

class IcreateVirtualDriveSize : public IcreateVirtualDrive, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(IcreateVirtualDriveSize, AnswerDecidesSize) {
    const SizeCase& c = GetParam();
    SizeRun run = AnswerSize(c.answer, c.status == 0);
    EXPECT_EQ(run.status, c.status);
    // Everything up to the first '}' is the choice echo. If there is no '}', find gives npos and
    // npos + 1 wraps to 0, so the whole stream is compared.
    EXPECT_EQ(run.err.substr(run.err.find('}') + 1), c.line);
    std::vector<zqapi::VirtualDriveAbstract> vds = Vds();
    if (c.vd_bytes == 0) {
        EXPECT_TRUE(vds.empty());
        return;
    }
    ASSERT_EQ(vds.size(), 1u);
    // The daemon rounds a size up to whole blocks.
    EXPECT_EQ(vds[0].block_num(), (c.vd_bytes + k_block - 1) / k_block);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IcreateVirtualDriveSize,
    ::testing::Values(SizeCase{"500GB", 0, "Icreate virtual drive VD0 in DG0 successfully.\n", 500000000000ULL},
                      SizeCase{" 1.5TiB ", 0, "Icreate virtual drive VD0 in DG0 successfully.\n", 1649267441664ULL},
                      SizeCase{"0.1", 2, "Icreate virtual drive in DG0 failed: VD size MUST greater than 0\n", 0},
                      SizeCase{"5 parsecs", 2, "Icreate virtual drive in DG0 failed: unhandled size name: parsecs\n",
                               0}));

TEST_F(IcreateTest, VirtualDriveWithoutDriveGroups) {
    // No drive group exists here, so the first selection has no options and the tool ends without
    // any keys being typed.
    auto run = Start({"icreate", "vd"});
    EXPECT_EQ(run->Wait(), 3);
    std::string err = run->err();
    std::string expected =
        "please provide options to select from\n"
        "Icreate virtual drive failed: please provide options to select from\n";
    // A prefix match again, so text after these two lines is allowed.
    EXPECT_EQ(err.substr(0, expected.size()), expected);
    EXPECT_TRUE(run->mode_restored());
}

// ---------------------------------------------------------------------------
// Standard input not a terminal: the first prompt fails at once (a hang would
// be killed by the guard and show as a signal status), nothing is created and
// no JSON document is written.

struct ScriptCase {
    std::vector<std::string> args;
    std::string err;
    int status;
};

class IcreateScripted : public IcreateTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(IcreateScripted, FailsWithoutWaiting) {
    const ScriptCase& c = GetParam();
    MakePds({"/dev/nvme0", "/dev/nvme1"});
    MakeDg({0, 1});
    std::vector<std::string> argv = {BinDir() + "/verorize"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--format", "json", "--daemon-port", std::to_string(m_daemon->port())});
    // RunProcess gives the tool no terminal on standard input. The 20 s guard turns a waiting
    // prompt into a signal status instead of a hang.
    ProcResult r = RunProcess(argv, m_sandbox.env(), 20);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // Even with --format json, a failed prompt writes nothing to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Pds().size(), 2u);
    EXPECT_EQ(Dgs().size(), 1u);
    EXPECT_TRUE(Vds().empty());
}

INSTANTIATE_TEST_SUITE_P(
    StdinNotTerminal, IcreateScripted,
    ::testing::Values(
        ScriptCase{{"icreate", "pd"}, "Icreate physical drive failed: file descriptor 0 is not a terminal\n", 2},
        ScriptCase{{"icreate", "dg"},
                   "file descriptor 0 is not a terminal\nIcreate drive group failed: file descriptor 0 is not a "
                   "terminal\n",
                   2},
        ScriptCase{{"icreate", "vd"},
                   "file descriptor 0 is not a terminal\nIcreate virtual drive failed: file descriptor 0 is not a "
                   "terminal\n",
                   3}));

}  // namespace
}  // namespace e2e
