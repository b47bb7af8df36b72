// The LED and SED configuration commands end to end: verorize against zorqa_server, the key
// prompt and the delete-all confirmation driven through a pseudo-terminal.

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"
#include "zorqaapi_public.pb.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Drives the LED and SED configuration commands end to end. Most runs use the harness with piped
// streams, while the key prompt and the delete-all confirmation run under a pseudo-terminal so the
// tool sees a real terminal. RunInTerminal forks the tool onto a new terminal and plays Steps,
// each waiting for text on the screen or on standard error before typing or signalling. It then
// returns the screen, standard error, exit status and whether echo and line mode came back on.
// StoredGuids reads back what the daemon holds, and several tests check that keys never reach
// output or the log.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool's log inside the sandbox, read to check that secrets are masked.
fs::path LogFile(const Sandbox& sandbox) { return sandbox.product() / "OrvexRAID" / "logs" / "verorize.log"; }

// One step of a terminal session: wait until the screen (or, with `on_err`, standard error)
// shows `expect`, then type `send`, or send `signal` to the process when it is set.
struct Step {
    std::string expect;
    std::string send;
    // When non-zero, this signal is sent instead of typing `send`.
    int signal = 0;
    // Standard error is a file reread from its start at every check, so on_err steps do not move
    // the screen search position.
    bool on_err = false;
};

struct PtyResult {
    std::string screen;  // everything written to the terminal (standard output and echo)
    std::string err;     // standard error (a pipe)
    // For example, a run ended by SIGTERM (15) reports 143.
    int status = -1;     // exit status, or 128 + signal number
    // Read after the process ends: echo and canonical line mode must both be on.
    bool echo_restored = false;
    // False when the session ended before every step's text appeared.
    bool steps_done = false;
};

// Runs verorize with its standard input and output on a new pseudo-terminal and its standard
// error on a file, plays `steps`, and reads the terminal until the process ends.
PtyResult RunInTerminal(const Sandbox& sandbox, int port, const std::vector<std::string>& args,
                        const std::vector<Step>& steps) {
    PtyResult result;
    int master = -1;
    int slave = -1;
    // On failure the result keeps status -1 and steps_done false.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed";
        return result;
    }
    const fs::path err_path = sandbox.root() / "pty-stderr.txt";
    // The daemon port option is appended after the caller's arguments.
    std::vector<std::string> argv{BinDir() + "/verorize"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--daemon-port");
    argv.push_back(std::to_string(port));
    // The child gets this process's environment followed by the sandbox's variables, both gathered
    // before the fork.
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        envs.emplace_back(*e);
    }
    for (const auto& [k, v] : sandbox.env()) {
        envs.push_back(k + "=" + v);
    }
    const pid_t pid = fork();
    // In the child: a new session, then TIOCSCTTY makes the terminal its controlling terminal, so
    // terminal signals and mode changes act on it; standard input and output go to the terminal
    // and standard error to the file.
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err_fd, 2);
        close(master);
        std::vector<char*> cargv;
        for (auto& a : argv) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        std::vector<char*> cenv;
        for (auto& e : envs) {
            cenv.push_back(e.data());
        }
        cenv.push_back(nullptr);
        execve(cargv[0], cargv.data(), cenv.data());
        // Reached only when execve fails; 127 then becomes the exit status.
        _exit(127);
    }
    size_t next_step = 0;
    // Each screen match must start after the previous one, so a prompt shown twice is matched by
    // two steps in turn rather than one match satisfying both.
    size_t searched_from = 0;
    // A safety net against a hung session, not a measurement.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    int wait_status = 0;
    // Each pass first tries to play the next step, then waits up to 100 ms for terminal output,
    // and checks for exit only when no output arrived, so pending output is read before the end is
    // noticed.
    while (std::chrono::steady_clock::now() < give_up) {
        if (next_step < steps.size()) {
            const Step& step = steps[next_step];
            size_t at =
                step.on_err ? ReadAll(err_path).find(step.expect) : result.screen.find(step.expect, searched_from);
            if (at != std::string::npos) {
                if (!step.on_err) {
                    searched_from = at + step.expect.size();
                }
                if (step.signal != 0) {
                    kill(pid, step.signal);
                } else {
                    (void)!write(master, step.send.data(), step.send.size());
                }
                ++next_step;
                continue;
            }
        }
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                result.screen.append(buf, static_cast<size_t>(n));
                continue;
            }
        }
        // The parent keeps its own slave descriptor open, so reading the master never signals the
        // end of the session; exit is detected with a non-blocking waitpid instead.
        if (!exited && waitpid(pid, &wait_status, WNOHANG) == pid) {
            exited = true;
        }
        if (exited) {
            // Drain what is left on the terminal.
            pollfd q{master, POLLIN, 0};
            // Once the child has exited, the loop ends at the first poll that finds nothing
            // waiting.
            if (poll(&q, 1, 0) <= 0 || (q.revents & POLLIN) == 0) {
                break;
            }
        }
    }
    // A session still running at the deadline is killed and reaped, so no child outlives the test.
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        ADD_FAILURE() << "terminal session did not end; screen so far:\n" << result.screen;
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    termios t{};
    // The slave stays open until here so its modes can still be read after the child is gone; ECHO
    // and ICANON must both be set.
    result.echo_restored = tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0 && (t.c_lflag & ICANON) != 0;
    result.steps_done = next_step == steps.size();
    close(master);
    close(slave);
    result.err = ReadAll(err_path);
    return result;
}

class ConfigE2E : public ::testing::Test {
protected:
    // Each test gets a new sandbox and a daemon with a high sync rate; the daemon log is printed
    // if it is not ready.
    void SetUp() override { ASSERT_TRUE(daemon.ready()) << daemon.log(); }

    ProcResult Run(std::vector<std::string> args) { return Verorize(sandbox, daemon.port(), std::move(args)); }

    // The SED identifiers the daemon holds, via describe config sed --format json.
    std::vector<std::string> StoredGuids() {
        ProcResult r = Run({"describe", "config", "sed", "--format", "json"});
        std::vector<std::string> guids;
        // A missing guids field reads as an empty array, so an empty store gives an empty vector.
        for (const auto& g : r.json()["Result"].value("guids", nlohmann::ordered_json::array())) {
            guids.push_back(g);
        }
        return guids;
    }

    Sandbox sandbox;
    Daemon daemon{sandbox, {"--sync-rate", "1000000"}};
};

TEST_F(ConfigE2E, FailureTable) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
        int status;
    };
    const std::string bad_file = sandbox.WriteFile("bad.txt", "\nnqn.a,K1\nnqn.b , SECRETKEY , x\n");
    // Key first and identifier second: the key is taken as the identifier, and the error masks it.
    const std::string swapped = sandbox.WriteFile("swapped.txt", "SECRETKEY,nqn.a\n");
    for (const Case& c : {
             Case{{"describe", "config"}, "Describe config failed: Requires at least 1 argument(s)", 3},
             Case{{"describe", "config", "foo"}, "Describe config failed: Unknown config: foo", 5},
             Case{{"edit", "config", "led"}, "Edit config failed: Unknown config:  led", 5},
             Case{{"edit", "config", "sed"}, "Edit config failed: Requires at least 2 argument(s)", 3},
             Case{{"edit", "config", "sed", "file"}, "Edit config failed: Requires exactly 3 argument(s)", 3},
             Case{{"edit", "config", "sed", "x.1"}, "Edit config failed: Invalid GUID: x.1", 9},
             Case{{"edit", "config", "sed", "file", bad_file},
                  "Edit config failed: Invalid format in file " + bad_file + ", line 3: nqn.b,***: " + bad_file,
                  3},
             Case{{"edit", "config", "sed", "file", swapped}, "Edit config failed: Invalid GUID: ***: " + swapped, 3},
             Case{{"delete", "config", "led", "extra"}, "Delete config failed: Requires exactly 1 argument(s)", 3},
             Case{{"delete", "config", "sed"}, "Delete config failed: Requires exactly 2 argument(s)", 3},
             Case{{"delete", "config", "sed", "NQN.1"}, "Delete config failed: Invalid GUID: NQN.1", 3},
             Case{{"delete", "config", "foo"}, "Delete config failed: Config not found: foo", 3},
         }) {
        ProcResult r = Run(c.args);
        EXPECT_EQ(r.first_err_line(), c.line);
        EXPECT_EQ(r.status, c.status);
        // No error text may contain the key from either file.
        EXPECT_EQ(r.err.find("SECRETKEY"), std::string::npos);
    }
    // None of the failing edits stored an identifier.
    EXPECT_TRUE(StoredGuids().empty());
}

TEST_F(ConfigE2E, KeyPromptRefusesAnInputThatIsNoTerminal) {
    // RunProcess gives the child no terminal on standard input.
    ProcResult r = Run({"edit", "config", "sed", "nqn.x", "--format", "json"});
    // Without a terminal the hidden read fails, with status 3, and in json the error document
    // carries code 3 too.
    EXPECT_EQ(r.first_err_line(), "Edit config failed: Failed to read key");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.json()["ErrorCode"], 3);
    EXPECT_TRUE(StoredGuids().empty());
}

TEST_F(ConfigE2E, HiddenKeyPromptStoresTheKeyWithoutEcho) {
    PtyResult r = RunInTerminal(sandbox, daemon.port(), {"edit", "config", "sed", "nqn.2023-06.e2e:sed1"},
                                {{"Enter Key: ", "TYPEDSECRET\n"}});
    EXPECT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.status, 0) << r.err;
    // The typed key leaves no trace on the screen; only one line end, written as \r\n by the
    // terminal, follows the prompt.
    EXPECT_EQ(r.screen, "Enter Key: \r\n");
    EXPECT_EQ(r.err, "Edit config successfully.\n");
    EXPECT_TRUE(r.echo_restored);
    EXPECT_EQ(StoredGuids(), std::vector<std::string>{"nqn.2023-06.e2e:sed1"});
}

TEST_F(ConfigE2E, KeyPromptEdgeCases) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<Step> steps;
        std::string screen;  // the terminal at the end (empty: not checked)
        std::string err;     // the first line of standard error
        int status;
    };
    // \x04 is the terminal's default end-of-file character, so a read at the start of a line ends
    // input. In the json case the prompt and the success line share standard error's first line
    // because the prompt has no line end. The signal cases expect 128 plus the signal number, and
    // echo restored in either case.
    for (const Case& c : {
             // Input ends before anything is typed.
             Case{"eof",
                  {"edit", "config", "sed", "nqn.e2e:eof"},
                  {{"Enter Key: ", "\x04"}},
                  "Enter Key: ",
                  "Edit config failed: Failed to read key",
                  3},
             // With json the prompt goes to standard error; the terminal shows only the document.
             Case{"json",
                  {"edit", "config", "sed", "nqn.e2e:json", "--format", "json"},
                  {{"Enter Key: ", "JSONSECRET\n", 0, true}},
                  "",
                  "Enter Key: Edit config successfully.",
                  0},
             // A fatal signal while the key is asked for: the mode is handed back, then the default action.
             Case{"sigterm",
                  {"edit", "config", "sed", "nqn.e2e:term"},
                  {{"Enter Key: ", "", SIGTERM}},
                  "Enter Key: ",
                  "",
                  128 + SIGTERM},
             Case{"sighup",
                  {"edit", "config", "sed", "nqn.e2e:hup"},
                  {{"Enter Key: ", "", SIGHUP}},
                  "",
                  "",
                  128 + SIGHUP},
         }) {
        PtyResult r = RunInTerminal(sandbox, daemon.port(), c.args, c.steps);
        EXPECT_TRUE(r.steps_done) << c.name;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_TRUE(r.echo_restored) << c.name;
        if (!c.screen.empty()) {
            EXPECT_EQ(r.screen, c.screen) << c.name;
        }
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err) << c.name;
        // No typed key may appear on any screen.
        EXPECT_EQ(r.screen.find("SECRET"), std::string::npos) << c.name;
    }
    // Only the json case completed, so its identifier is the one stored.
    EXPECT_EQ(StoredGuids(), std::vector<std::string>{"nqn.e2e:json"});
}

TEST_F(ConfigE2E, DeleteAllAsksForTheTypedConfirmation) {
    const std::string keys = sandbox.WriteFile("keys.txt", "nqn.e2e:a,KA\nnqn.e2e:b,KB\n");
    ASSERT_EQ(Run({"edit", "config", "sed", "file", keys}).status, 0);
    // On the terminal the question's line end reads \r\n; the same question written to the
    // standard error file below keeps a plain \n.
    const std::string question = "Do you really want to delete all SED key?\r\nRepeat VZJRFPMIIYXNCMDS to continue: ";

    // The answer is compared case-sensitively: the lowercase form is echoed, refused with status
    // 3, and both keys remain.
    PtyResult wrong = RunInTerminal(sandbox, daemon.port(), {"delete", "config", "sed", "all"},
                                    {{"to continue: ", "vzjrfpmiiyxncmds\n"}});
    EXPECT_EQ(wrong.screen, question + "vzjrfpmiiyxncmds\r\n");
    EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n')),
              "Delete config failed: Input text does not match VZJRFPMIIYXNCMDS");
    EXPECT_EQ(wrong.status, 3);
    EXPECT_EQ(StoredGuids().size(), 2u);

    // With json the question moves to standard error and the screen carries only the document.
    PtyResult json = RunInTerminal(sandbox, daemon.port(), {"delete", "config", "sed", "all", "--format", "json"},
                                   {{"to continue: ", "VZJRFPMIIYXNCMDS\n", 0, true}});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err,
              "Do you really want to delete all SED key?\nRepeat VZJRFPMIIYXNCMDS to continue: "
              "Delete config successfully.\n");
    EXPECT_NE(json.screen.find(R"("ErrorCode": 0)"), std::string::npos) << json.screen;
    EXPECT_EQ(json.screen.find("Repeat"), std::string::npos);
    EXPECT_TRUE(StoredGuids().empty());
}

// Gathers all output from file, typed, command-line and bad-file attempts plus describe and
// delete, then checks that none of the five keys appears there or in the tool's log.
TEST_F(ConfigE2E, SedKeysNeverLeaveTheRequest) {
    const std::vector<std::string> secrets{"FILEKEY-ALPHA", "FILEKEY-BRAVO", "TYPEDKEY-CHARLIE", "LINEKEY-DELTA",
                                           "BADLINEKEY-ECHO"};
    // A space after the comma and a CRLF line end are both accepted, and naa. and nqn. identifiers
    // are both taken.
    const std::string keys =
        sandbox.WriteFile("keys.txt", "nqn.e2e:one, FILEKEY-ALPHA\r\nnaa.5000c500a1b2c3d4,FILEKEY-BRAVO\n");
    const std::string bad = sandbox.WriteFile("bad.txt", "BADLINEKEY-ECHO\n");
    std::string seen;
    auto keep = [&seen](const std::string& out, const std::string& err) { seen += out + err; };

    ProcResult file = Run({"edit", "config", "sed", "file", keys});
    EXPECT_EQ(file.status, 0) << file.err;
    keep(file.out, file.err);
    PtyResult typed = RunInTerminal(sandbox, daemon.port(), {"edit", "config", "sed", "t10.e2e"},
                                    {{"Enter Key: ", "TYPEDKEY-CHARLIE\n"}});
    EXPECT_EQ(typed.status, 0) << typed.err;
    keep(typed.screen, typed.err);
    // A key typed on the command line by mistake is refused, and not logged.
    ProcResult on_line = Run({"edit", "config", "sed", "nqn.e2e:two", "LINEKEY-DELTA"});
    EXPECT_EQ(on_line.status, 3);
    keep(on_line.out, on_line.err);
    ProcResult bad_file = Run({"edit", "config", "sed", "file", bad});
    EXPECT_EQ(bad_file.status, 3);
    keep(bad_file.out, bad_file.err);
    for (const auto& args : std::vector<std::vector<std::string>>{{"describe", "config", "sed"},
                                                                  {"describe", "config", "sed", "--format", "json"},
                                                                  {"delete", "config", "sed", "nqn.e2e:one"}}) {
        ProcResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        keep(r.out, r.err);
    }
    // After deleting nqn.e2e:one, the file's naa. identifier and the typed t10. one remain.
    EXPECT_EQ(StoredGuids(), (std::vector<std::string>{"naa.5000c500a1b2c3d4", "t10.e2e"}));

    const std::string log = ReadAll(LogFile(sandbox));
    // The refused command is logged with three masks after the identifier; the file command is
    // logged with its path, which holds no key.
    EXPECT_NE(log.find("edit config sed nqn.e2e:two *** *** ***\n"), std::string::npos) << log;
    EXPECT_NE(log.find("edit config sed file " + keys), std::string::npos) << log;
    for (const auto& secret : secrets) {
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(ConfigE2E, DescribeAndDeleteLed) {
    // The tool cannot set an LED configuration; the daemon is given one directly.
    auto client = zqapi::GetAPIClient(daemon.port());
    ASSERT_TRUE(client);
    zqapi::ConfigEditRequest edit;
    edit.set_type(zqapi::CT_LED);
    zqapi::LedConfig* led = edit.mutable_led_conf();
    led->set_vendor("off");
    // The expected text puts domain 1 in the top byte: 0x01000000 | 0x100 reads 0x01000100, and
    // 0x200 with domain 0 reads 0x00000200.
    led->add_led_bdf(0x100);
    led->add_led_bdf(0x200);
    led->add_led_domain(1);  // one domain short: the second address counts domain 0
    led->set_use_conf_addr(false);
    (*led->mutable_pwr_state())[1] = 7;
    ASSERT_TRUE((*client)->ConfigEdit(edit));

    // The description goes to standard error after the success line, as key-and-value lines, and
    // standard output stays empty.
    ProcResult r = Run({"describe", "config", "led"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Describe config successfully.\nauto_import: false\nvendor: \"off\"\n"), 0u) << r.err;
    EXPECT_NE(r.err.find("led_bdf:\n  - \"0x01000100\"\n  - \"0x00000200\"\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  pwr:\n    \"off\": \"\"\n    \"on\": \"\"\n    blink: \"\"\n"), std::string::npos) << r.err;

    ProcResult j = Run({"describe", "config", "led", "--format", "json"});
    EXPECT_EQ(j.json()["Result"]["LedBdf"].dump(), R"(["0x01000100","0x00000200"])");
    EXPECT_EQ(j.err, "Describe config successfully.\n");

    ProcResult d = Run({"delete", "config", "led"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.err, "Delete config successfully.\n");
    ProcResult after = Run({"describe", "config", "led", "--format", "json"});
    // After deletion the LED addresses read back as null.
    EXPECT_TRUE(after.json()["Result"]["LedBdf"].is_null());
}

}  // namespace
}  // namespace e2e
