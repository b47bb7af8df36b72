// The interactive creation wizard in-process: scripted keys for every prompt the
// command opens, the fake daemon for its calls. Checks the failure rows (streams,
// texts, codes), the requests sent and that a chosen option names the right
// candidate.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/cli/command.h"
#include "internal/subcmd/icreate/wizard_prompts.h"
#include "internal/zqapi/fake_client.h"
#include "internal/zqutils/context.h"
#include "tests/prompt/fake_terminal.h"

namespace subcmd::icreate {
namespace {

using prompt::testing::EmulatedScreen;
using prompt::testing::ScriptedKeys;

// Keys are the bytes a terminal sends: the ANSI down-arrow escape sequence, Ctrl-C as byte 0x03
// and backspace as DEL 0x7f. Scripts concatenate them with typed text.
constexpr const char* k_down = "\x1b[B";
constexpr const char* k_ctrl_c = "\x03";
constexpr const char* k_bs = "\x7f";

// Wraps the fake the test owns, so the command can take ownership of a client through dial and
// destroy it. The fake and its recorded requests stay alive for the assertions made after the run.
class ForwardingClient final : public zqapi::ZorqaAPIClient {
public:
    explicit ForwardingClient(zqapi::FakeZorqaAPIClient& fake) : m_fake(fake) {}
// Expands once per entry of rpc_methods.def, so every declared RPC is overridden and hands its
// request unchanged to the fake's method of the same name.
#define ZQAPI_RPC(service, method, request_type, reply_type)                                  \
    zqoutput::Result<zqapi::reply_type> method(const zqapi::request_type& request) override { \
        return m_fake.method(request);                                                        \
    }
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC
private:
    // Held by reference, so the fake must outlive every client that dial hands out; RunIcreate
    // keeps this because the caller owns the fake.
    zqapi::FakeZorqaAPIClient& m_fake;
};

// One prompt's terminal: its keys from the next script; everything drawn lands on one screen.
class ScriptedTerminal : public prompt::Terminal {
public:
    // Each prompt gets a fresh ScriptedKeys, but all prompts share one screen. The drawn text of
    // every prompt in a run therefore piles up into the single Outcome::screen string the tests
    // compare.
    ScriptedTerminal(const std::string& script, EmulatedScreen& screen) : m_keys(script), m_screen(screen) {}
    prompt::KeySource& keys() override { return m_keys; }
    prompt::Screen& screen() override { return m_screen; }

private:
    ScriptedKeys m_keys;
    EmulatedScreen& m_screen;
};

// Everything a run leaves behind: both output streams, the status code, the final screen text and
// how many terminals the command opened.
struct Outcome {
    std::string out;
    std::string err;
    int code = 0;
    std::string screen;
    // Counts successful opens only; a refused open in the no-terminal mode is not counted.
    size_t prompts = 0;
};

// Runs `icreate <args>` with one key script per prompt; with no scripts the
// terminal is missing (standard input not a terminal).
Outcome RunIcreate(zqapi::FakeZorqaAPIClient& fake, const std::vector<std::string>& args,
                   std::vector<std::string> scripts, bool terminal = true) {
    // Standard input stays empty; all keys arrive through the terminal opener, never through
    // ctx.in.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    zqutils::Context ctx;
    ctx.in = &in;
    ctx.out = &out;
    ctx.err = &err;
    // Every dial, whatever its int argument, yields a new forwarding client over the same fake.
    // Repeated dials therefore share the scripted replies and the request log.
    ctx.dial = [&fake](int) -> zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> {
        return std::make_unique<ForwardingClient>(fake);
    };
    EmulatedScreen screen(400);
    // Scripts are used front first, one per opened prompt, in the order the command asks its
    // questions.
    std::deque<std::string> left(scripts.begin(), scripts.end());
    size_t opened = 0;
    prompt::TerminalOpener opener = [&]() -> zqoutput::Result<std::unique_ptr<prompt::Terminal>> {
        // Stands for a standard input that is not a terminal: every open fails with this message.
        // The rows expect that message in the error stream with code 2.
        if (!terminal) {
            return zqoutput::Fail(zqoutput::Status::Plain("file descriptor 0 is not a terminal"));
        }
        ++opened;
        // A prompt beyond the scripts fails the test but still receives Ctrl-C as its keys. The
        // command then ends through its interrupt path instead of waiting for input.
        EXPECT_FALSE(left.empty()) << "a prompt more than scripted";
        std::string script = left.empty() ? std::string(k_ctrl_c) : left.front();
        if (!left.empty()) {
            left.pop_front();
        }
        return std::make_unique<ScriptedTerminal>(script, screen);
    };
    // Builds the command tree: a root with a persistent --format flag stored in ctx.format, an
    // icreate verb and the three wizard commands, all sharing ctx and the opener. The tests reach
    // the wizards as pd, dg and vd.
    cli::Command root;
    root.use = "verorize";
    root.persistent_flags().add_string(ctx.format, "format", "", "default", "output format <default|json>");
    auto verb = std::make_unique<cli::Command>();
    verb->use = "icreate";
    verb->add_command(NewIcreatePhysicalDriveCmd(ctx, opener));
    verb->add_command(NewIcreateDriveGroupCmd(ctx, opener));
    verb->add_command(NewIcreateVirtualDriveCmd(ctx, opener));
    root.add_command(std::move(verb));
    cli::IO io{in, out, err};
    // The argument line starts at the verb; the root name is not part of it.
    std::vector<std::string> line = {"icreate"};
    line.insert(line.end(), args.begin(), args.end());
    cli::ExecuteResult result = cli::Execute(root, line, io);
    // Leftover scripts fail the test, so each row must script exactly as many prompts as the
    // command opens. For rows that run with a terminal but no keys, this also proves no prompt
    // opened.
    EXPECT_TRUE(left.empty()) << left.size() << " key scripts never used";
    // The code is the status code of Execute's result, not a process exit status.
    return Outcome{out.str(), err.str(), result.status.code(), screen.Text(), opened};
}

zqapi::NVMeDrive Nvme(int i, bool bound, int numa, std::string model = "OrvexSim NVMe") {
    zqapi::NVMeDrive d;
    d.set_nqn("nqn.test:" + std::to_string(i));
    d.set_dev_path("/dev/nvme" + std::to_string(i) + "n1");
    d.set_binded(bound);
    d.set_numa_node(numa);
    d.set_model(std::move(model));
    d.set_capacity(1920383410176ULL);
    return d;
}

// nvme0 bound, nvme1 node 0 (model padded with blanks), nvme2 node 1, nvme3 node -1.
zqapi::NVMeDriveListReply FourDrives() {
    // Order matters here: the choice tests check that a position among the offered drives maps
    // back to the drive at the matching position in this full list.
    zqapi::NVMeDriveListReply reply;
    *reply.add_nvme_drives() = Nvme(0, true, 0);
    *reply.add_nvme_drives() = Nvme(1, false, 0, "Padded Model    ");
    *reply.add_nvme_drives() = Nvme(2, false, 1);
    *reply.add_nvme_drives() = Nvme(3, false, -1);
    return reply;
}

// A nonzero code marks an entry as not created. Its error_message is then printed together with
// the NQN, as the SomeNotCreated row shows.
zqapi::PhysicalDriveCreateResult Created(int pd_id, const std::string& guid, int code = 0, std::string msg = {}) {
    zqapi::PhysicalDriveCreateResult r;
    r.set_pd_id(pd_id);
    r.set_guid(guid);
    r.set_code(code);
    r.set_error_message(std::move(msg));
    return r;
}

// ---------------------------------------------------------------------------
// icreate physical_drive

TEST(IcreatePhysicalDrive, OptionTextsAndChoiceByFullListPosition) {
    // Typing "nvme3" filters the offered list down to one entry; space marks it, Enter submits and
    // "y" confirms. The request must still name nqn.test:3, although that drive sits at index 3 of
    // the reply and index 2 of the offered list.
    zqapi::FakeZorqaAPIClient fake;
    fake.rpc.NVMeDriveList.Return(FourDrives());
    zqapi::PhysicalDriveCreateReply reply;
    *reply.add_pds() = Created(4, "nqn.test:3");
    fake.rpc.PhysicalDriveCreate.Return(reply);
    // Filter to nvme3 (third kept, fourth listed) before choosing it.
    Outcome o = RunIcreate(fake, {"pd", "-f"}, {"nvme3 \r", "y\r"});
    EXPECT_EQ(o.code, 0);
    // On success the result line goes to the error stream, and standard output stays empty.
    EXPECT_EQ(o.err, "Icreate physical drive PD4 (nqn.test:3) successfully.\n");
    EXPECT_EQ(o.out, "");
    // Exactly one create call must carry just the chosen NQN. door_bell_forward is set, matching
    // the -f flag passed, and restricted_size stays 0.
    ASSERT_EQ(fake.rpc.PhysicalDriveCreate.requests().size(), 1u);
    const auto& request = fake.rpc.PhysicalDriveCreate.requests()[0];
    EXPECT_EQ(std::vector<std::string>(request.nvme_devs().begin(), request.nvme_devs().end()),
              std::vector<std::string>{"nqn.test:3"});
    EXPECT_TRUE(request.door_bell_forward());
    EXPECT_EQ(request.restricted_size(), 0u);
    // The screen keeps each answered question on one line followed by its answer. A NUMA node of
    // -1 is drawn as N/A.
    EXPECT_EQ(o.screen,
              "? Choose one or more NVMe devices: NUMA:N/A, Device Path:/dev/nvme3n1, NQN/WWID:nqn.test:3, "
              "Model:OrvexSim NVMe, Capacity:1.7 TiB\n"
              "? Create new physical drive now? Yes");
}

TEST(IcreatePhysicalDrive, OptionsOfferedSkipBoundAndOtherNodes) {
    // With --numa-node 0, the bound nvme0 and the drives on other nodes drop out. A bare Enter at
    // the confirmation takes its default, No, which ends as canceled with code 1.
    zqapi::FakeZorqaAPIClient fake;
    fake.rpc.NVMeDriveList.Return(FourDrives());
    // Only nvme1 is offered on node 0 (nvme0 is bound); choose it, answer no.
    Outcome o = RunIcreate(fake, {"pd", "--numa-node", "0"}, {std::string(" ") + "\r", "\r"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "Icreate physical drive failed: operation canceled\n");
    // The padded model name is drawn with its trailing blanks trimmed.
    EXPECT_EQ(o.screen,
              "? Choose one or more NVMe devices: NUMA:0, Device Path:/dev/nvme1n1, NQN/WWID:nqn.test:1, "
              "Model:Padded Model, Capacity:1.7 TiB\n"
              "? Create new physical drive now? No");
}

// One failure or partial-success row: the args after icreate, a setup for the fake, one key script
// per expected prompt, the whole expected error stream and the status code.
struct PdCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(zqapi::FakeZorqaAPIClient&)> script;
    std::vector<std::string> keys;
    std::string err;
    int code;
};

class IcreatePhysicalDriveRows : public ::testing::TestWithParam<PdCase> {};

TEST_P(IcreatePhysicalDriveRows, ResultLinesAndCode) {
    const PdCase& c = GetParam();
    zqapi::FakeZorqaAPIClient fake;
    c.script(fake);
    // Only the row named NoTerminal runs without a terminal. The others have one even when they
    // script no keys, so opening a prompt in those rows fails the test.
    Outcome o = RunIcreate(fake, c.args, c.keys, c.name != std::string("NoTerminal"));
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.out, "");
}

// Every drive is bound, so nothing can be offered, whatever the node.
zqapi::NVMeDriveListReply AllBound() {
    zqapi::NVMeDriveListReply reply;
    *reply.add_nvme_drives() = Nvme(0, true, 0);
    *reply.add_nvme_drives() = Nvme(1, true, 1);
    return reply;
}

// Daemon failures pass their own code through (14, 9). Missing options and cancellation give 1, a
// missing terminal and Ctrl-C give 2, and a partial create gives 1001. Every row expects empty
// standard output.
INSTANTIATE_TEST_SUITE_P(Rows, IcreatePhysicalDriveRows,
                         ::testing::Values(PdCase{"ListFails",
                                                  {"pd"},
                                                  [](auto& f) { f.rpc.NVMeDriveList.Fail(14, "connection refused"); },
                                                  {},
                                                  "Icreate physical drive failed: connection refused\n",
                                                  14},
                                           PdCase{"AllBound",
                                                  {"pd"},
                                                  [](auto& f) { f.rpc.NVMeDriveList.Return(AllBound()); },
                                                  {},
                                                  "Icreate physical drive failed: No available NVMe drives\n",
                                                  1},
                                           PdCase{"NoneOnNode",
                                                  {"pd", "-n", "5"},
                                                  [](auto& f) { f.rpc.NVMeDriveList.Return(FourDrives()); },
                                                  {},
                                                  "Icreate physical drive failed: No available NVMe drives\n",
                                                  1},
                                           PdCase{
                                               "NoTerminal",
                                               {"pd", "--format", "json"},
                                               [](auto& f) { f.rpc.NVMeDriveList.Return(FourDrives()); },
                                               {},
                                               "Icreate physical drive failed: file descriptor 0 is not a terminal\n",
                                               2},
                                           PdCase{"DeviceChoiceInterrupted",
                                                  {"pd"},
                                                  [](auto& f) { f.rpc.NVMeDriveList.Return(FourDrives()); },
                                                  {std::string(" ") + k_ctrl_c},
                                                  "Icreate physical drive failed: interrupt\n",
                                                  2},
                                           PdCase{"ConfirmationInterrupted",
                                                  {"pd"},
                                                  [](auto& f) { f.rpc.NVMeDriveList.Return(FourDrives()); },
                                                  {" \r", k_ctrl_c},
                                                  "Icreate physical drive failed: interrupt\n",
                                                  2},
                                           PdCase{"NothingChosen",
                                                  {"pd"},
                                                  [](auto& f) { f.rpc.NVMeDriveList.Return(FourDrives()); },
                                                  {"\r"},
                                                  "Icreate physical drive failed: operation canceled\n",
                                                  1},
                                           PdCase{"CreateFails",
                                                  {"pd"},
                                                  [](auto& f) {
                                                      // The list succeeds, so the wizard reaches the
                                                      // create call. After a mark, a submit and a yes,
                                                      // that call fails with code 9.
                                                      f.rpc.NVMeDriveList.Return(FourDrives());
                                                      f.rpc.PhysicalDriveCreate.Fail(9, "daemon busy");
                                                  },
                                                  {" \r", "y\r"},
                                                  "Icreate physical drive failed: daemon busy\n",
                                                  9},
                                           PdCase{"SomeNotCreated",
                                                  {"pd"},
                                                  [](auto& f) {
                                                      // The reply is fixed whatever is marked: one entry
                                                      // with code 6 and one created entry. The run must
                                                      // print a failure line with the NQN, keep "%d" in
                                                      // the message verbatim, print the created PD, and
                                                      // end with a summary failure and code 1001.
                                                      f.rpc.NVMeDriveList.Return(FourDrives());
                                                      zqapi::PhysicalDriveCreateReply reply;
                                                      *reply.add_pds() = Created(0, "nqn.test:1", 6, "already a PD %d");
                                                      *reply.add_pds() = Created(1, "nqn.test:2");
                                                      f.rpc.PhysicalDriveCreate.Return(reply);
                                                  },
                                                  {"\x1b[C\x1b[A \r", "y\r"},
                                                  "Icreate physical drive nqn.test:1 failed: already a PD %d\n"
                                                  "Icreate physical drive PD1 (nqn.test:2) successfully.\n"
                                                  "Icreate physical drive failed: Failed to create some PDs\n",
                                                  1001}),
                         [](const ::testing::TestParamInfo<PdCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// icreate drive_group

zqapi::PhysicalDriveListReply FreePds(const std::vector<int>& ids) {
    // Each PD's id and guid pair up. The model's trailing blanks are trimmed on screen. 3750748848
    // sectors are drawn as 1.9 TB, which matches 512-byte sectors: 1920383410176 bytes, the NVMe
    // capacity above.
    zqapi::PhysicalDriveListReply reply;
    for (int id : ids) {
        auto* pd = reply.add_physical_drives();
        pd->set_pd_id(id);
        pd->set_guid("nqn.pd:" + std::to_string(id));
        pd->set_model("Model  ");
        pd->set_sector_num(3750748848ULL);
    }
    return reply;
}

TEST(IcreateDriveGroup, SendsChosenModeAndPds) {
    // Key walk: "10" filters the modes to RAID10 and Enter takes it. On the PD list, down moves to
    // PD 5 and space marks it; "pd:9" filters to PD 9 and space marks it. Four backspaces clear
    // the filter, Enter submits both, and "y" confirms.
    zqapi::FakeZorqaAPIClient fake;
    fake.rpc.PhysicalDriveList.Return(FreePds({2, 5, 7, 9}));
    zqapi::DriveGroupCreateReply reply;
    reply.set_dg_id(2);
    fake.rpc.DriveGroupCreate.Return(reply);
    // "10" keeps RAID10 alone; PD 9 is taken through the filter "pd:9".
    Outcome o = RunIcreate(fake, {"dg", "--format", "json"},
                           {"10\r", std::string(k_down) + " pd:9 " + k_bs + k_bs + k_bs + k_bs + "\r", "y\r"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.err, "Icreate drive group DG2 successfully.\n");
    // Even with --format json, a successful create writes only its result line, and only to the
    // error stream.
    EXPECT_EQ(o.out, "");  // no JSON document
    // The list asks only for free PDs, with no group filter (dg_id -1) and all left unset.
    const auto& list = fake.rpc.PhysicalDriveList.requests().at(0);
    EXPECT_EQ(list.dg_id(), -1);
    EXPECT_FALSE(list.all());
    EXPECT_TRUE(list.free());
    const auto& create = fake.rpc.DriveGroupCreate.requests().at(0);
    EXPECT_EQ(create.mode(), zqapi::DGM_RAID10);
    // The PD ids arrive in list order, 5 then 9. No description or init type is asked for, so the
    // defaults go out.
    EXPECT_EQ(std::vector<uint32_t>(create.pd_ids().begin(), create.pd_ids().end()), (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(create.description(), "");
    EXPECT_EQ(create.init_type(), zqapi::DGIT_DEFAULT);
    EXPECT_EQ(o.screen,
              "? Drive group RAID mode: RAID10\n"
              "? Choose one or more physical drives: PD ID:5, NQN/WWID:nqn.pd:5, Model:Model, Capacity:1.9 TB, "
              "PD ID:9, NQN/WWID:nqn.pd:9, Model:Model, Capacity:1.9 TB\n"
              "? Create new drive group now? Yes");
}

// Like PdCase, but always run as dg, and it compares standard output too because some failures
// print there.
struct DgCase {
    const char* name;
    std::function<void(zqapi::FakeZorqaAPIClient&)> script;
    std::vector<std::string> keys;
    std::string out;
    std::string err;
    int code;
};

class IcreateDriveGroupRows : public ::testing::TestWithParam<DgCase> {};

TEST_P(IcreateDriveGroupRows, StreamsAndCode) {
    const DgCase& c = GetParam();
    zqapi::FakeZorqaAPIClient fake;
    c.script(fake);
    // The terminal exists only when the row scripts keys, so NoTerminal, the only row without
    // keys, runs without one.
    Outcome o = RunIcreate(fake, {"dg"}, c.keys, !c.keys.empty());
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.code, c.code);
}

// The rows pin where each message lands. A failing mode prompt writes to the error stream, while a
// failing PD prompt writes to standard output. An interrupt at the confirmation counts as canceled
// with code 1, and daemon codes (14, 3) pass through.
INSTANTIATE_TEST_SUITE_P(
    Rows, IcreateDriveGroupRows,
    ::testing::Values(
        // Nothing is listed once the mode question fails.
        DgCase{
            "ModeInterrupted", [](auto&) {}, {k_ctrl_c}, "", "interrupt\nIcreate drive group failed: interrupt\n", 2},
        DgCase{"NoTerminal",
               [](auto&) {},
               {},
               "",
               "file descriptor 0 is not a terminal\nIcreate drive group failed: file descriptor 0 is not a terminal\n",
               2},
        DgCase{"ListFails",
               [](auto& f) { f.rpc.PhysicalDriveList.Fail(14, "gone"); },
               {"\r"},
               "",
               "List physical drive failed: gone\nIcreate drive group failed: gone\n",
               14},
        DgCase{"NoFreePds",
               [](auto& f) { f.rpc.PhysicalDriveList.Return(FreePds({})); },
               {"\r"},
               "please provide options to select from\n",
               "Icreate drive group failed: please provide options to select from\n",
               2},
        DgCase{"PdChoiceInterrupted",
               [](auto& f) {
                   // Two free PDs make the PD prompt open. Enter takes the default mode, then
                   // Ctrl-C stops the PD prompt.
                   f.rpc.PhysicalDriveList.Return(FreePds({0, 1}));
               },
               {"\r", k_ctrl_c},
               "interrupt\n",
               "Icreate drive group failed: interrupt\n",
               2},
        DgCase{"ConfirmationInterrupted",
               [](auto& f) {
                   // The PD prompt gets a right arrow and Enter, and the confirmation gets Ctrl-C.
                   // The interrupt is echoed on standard output but reported as canceled.
                   f.rpc.PhysicalDriveList.Return(FreePds({0, 1}));
               },
               {"\r", "\x1b[C\r", k_ctrl_c},
               "interrupt\n",
               "Icreate drive group failed: operation canceled\n",
               1},
        DgCase{"AnsweredNo",
               [](auto& f) {
                   // Same path as the row above, but answered "n", which cancels without writing
                   // to standard output.
                   f.rpc.PhysicalDriveList.Return(FreePds({0, 1}));
               },
               {"\r", "\x1b[C\r", "n\r"},
               "",
               "Icreate drive group failed: operation canceled\n",
               1},
        // No PD chosen still asks the daemon, which refuses.
        DgCase{"CreateRefused",
               [](auto& f) {
                   // The daemon's refusal text and its code 3 come back unchanged.
                   f.rpc.PhysicalDriveList.Return(FreePds({0, 1}));
                   f.rpc.DriveGroupCreate.Fail(3, "RAID0 needs at least 2 drives");
               },
               {"\r", "\r", "y\r"},
               "",
               "Icreate drive group failed: RAID0 needs at least 2 drives\n",
               3}),
    [](const ::testing::TestParamInfo<DgCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// icreate virtual_drive

zqapi::DriveGroupListReply Groups() {
    // Block counts are in 4096-byte blocks: 976562500, 732421875 and 244140625 blocks give 4.0,
    // 3.0 and 1.0 TB for DG1.
    zqapi::DriveGroupListReply reply;
    auto* a = reply.add_drive_groups();
    a->set_dg_id(1);
    a->set_mode(zqapi::DGM_RAID5);
    a->set_vd_num(1);
    a->set_block_num(976562500);  // 4.0 TB
    a->set_free_block_num(732421875);
    a->set_used_block_num(244140625);
    // DG3 has 1000 blocks, or 4096000 bytes, shown as 4.1 MB. All of it is used, so its default
    // size is zero.
    auto* b = reply.add_drive_groups();
    b->set_dg_id(3);
    b->set_mode(zqapi::DGM_RAID1);
    b->set_vd_num(2);
    b->set_block_num(1000);
    b->set_free_block_num(0);
    b->set_used_block_num(1000);
    return reply;
}

// The echo of the chosen group ends without a newline, so the next message follows on the same
// line. Its last number is the group's position in the list: 0 for DG1, 1 for DG3.
const std::string k_dg1_echo = "{DG ID: 1, Mode: DGM_RAID5, VD Num: 1, Capacity: 4.0 TB, Free: 3.0 TB, Used: 1.0 TB 0}";
// 732421875 free blocks × 4096 = 3000000000000 bytes, the size an empty answer sends for DG1.
constexpr uint64_t k_dg1_free = 732421875ULL * 4096;

// One virtual drive row: a setup for the fake, keys per prompt, the whole error stream, the status
// code and the expected create size.
struct VdCase {
    const char* name;
    std::function<void(zqapi::FakeZorqaAPIClient&)> script;
    std::vector<std::string> keys;
    std::string err;
    int code;
    int64_t size;  // the size sent; -1: nothing sent
};

class IcreateVirtualDriveRows : public ::testing::TestWithParam<VdCase> {};

TEST_P(IcreateVirtualDriveRows, SizeAndResult) {
    const VdCase& c = GetParam();
    zqapi::FakeZorqaAPIClient fake;
    c.script(fake);
    // Rows without keys run without a terminal. ListFails and NoGroups still fail on the list
    // before any prompt, so their messages name the list, not the terminal.
    Outcome o = RunIcreate(fake, {"vd"}, c.keys, !c.keys.empty());
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.code, c.code);
    // A negative size means the wizard must stop before any create request goes out.
    if (c.size < 0) {
        EXPECT_TRUE(fake.rpc.VirtualDriveCreate.requests().empty());
        return;
    }
    ASSERT_EQ(fake.rpc.VirtualDriveCreate.requests().size(), 1u);
    const auto& request = fake.rpc.VirtualDriveCreate.requests()[0];
    EXPECT_EQ(request.size(), static_cast<uint64_t>(c.size));
    // An empty answer sends the free size as an explicit number, so all_size stays unset in every
    // row that sends.
    EXPECT_FALSE(request.all_size());
}

// With create_ok false, no create reply is scripted; those rows expect the wizard to stop before
// calling create.
auto WithGroups(bool create_ok = true) {
    return [create_ok](zqapi::FakeZorqaAPIClient& f) {
        f.rpc.DriveGroupList.Return(Groups());
        if (create_ok) {
            zqapi::VirtualDriveCreateReply reply;
            reply.set_vd_id(2);
            f.rpc.VirtualDriveCreate.Return(reply);
        }
    };
}

// Sizes parse with decimal units, so 500GB gives 500000000000. 0.1 yields zero bytes and an
// unknown unit name fails; both give code 2 before the confirmation. Failures at the list stage
// and an interrupt at the group prompt give 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, IcreateVirtualDriveRows,
    ::testing::Values(VdCase{"EnterTakesAllFree",
                             WithGroups(),
                             {"\r", "\r", "y\r"},
                             k_dg1_echo + "Icreate virtual drive VD2 in DG1 successfully.\n",
                             0,
                             static_cast<int64_t>(k_dg1_free)},
                      VdCase{"TypedSize",
                             WithGroups(),
                             {"\r", "500GB\r", "y\r"},
                             k_dg1_echo + "Icreate virtual drive VD2 in DG1 successfully.\n",
                             0,
                             500000000000LL},
                      // The second group, chosen through a filter: its position in the list is 1.
                      VdCase{"SecondGroupThroughFilter",
                             WithGroups(false),
                             {"RAID1\r", "1k\r", "\r"},
                             "{DG ID: 3, Mode: DGM_RAID1, VD Num: 2, Capacity: 4.1 MB, Free: 0 B, Used: 4.1 MB 1}"
                             "Icreate virtual drive failed: operation canceled\n",
                             1,
                             -1},
                      VdCase{"FullGroupDefault",
                             WithGroups(false),
                             {std::string(k_down) + "\r", "\r"},
                             "{DG ID: 3, Mode: DGM_RAID1, VD Num: 2, Capacity: 4.1 MB, Free: 0 B, Used: 4.1 MB 1}"
                             "Icreate virtual drive in DG3 failed: VD size MUST greater than 0\n",
                             2,
                             -1},
                      VdCase{"ZeroBytes",
                             WithGroups(false),
                             {"\r", "0.1\r"},
                             k_dg1_echo + "Icreate virtual drive in DG1 failed: VD size MUST greater than 0\n",
                             2,
                             -1},
                      VdCase{"Unparsable",
                             WithGroups(false),
                             {"\r", "12 apples\r"},
                             k_dg1_echo + "Icreate virtual drive in DG1 failed: unhandled size name: apples\n",
                             2,
                             -1},
                      VdCase{"SizeInterrupted",
                             WithGroups(false),
                             {"\r", k_ctrl_c},
                             k_dg1_echo + "Icreate virtual drive in DG1 failed: interrupt\n",
                             2,
                             -1},
                      VdCase{"AnsweredNo",
                             WithGroups(false),
                             {"\r", "\r", "\r"},
                             k_dg1_echo + "Icreate virtual drive failed: operation canceled\n",
                             1,
                             -1},
                      VdCase{"CreateFails",
                             [](auto& f) {
                                 // Create fails with code 8, which passes through, and the message
                                 // names the group. The request still carries the full free size.
                                 f.rpc.DriveGroupList.Return(Groups());
                                 f.rpc.VirtualDriveCreate.Fail(8, "no room");
                             },
                             {"\r", "\r", "y\r"},
                             k_dg1_echo + "Icreate virtual drive in DG1 failed: no room\n",
                             8,
                             static_cast<int64_t>(k_dg1_free)},
                      VdCase{"ListFails",
                             [](auto& f) { f.rpc.DriveGroupList.Fail(14, "gone"); },
                             {},
                             "List drive group failed: goneIcreate virtual drive failed: gone\n",
                             3,
                             -1},
                      VdCase{"NoGroups",
                             [](auto& f) { f.rpc.DriveGroupList.Return(zqapi::DriveGroupListReply()); },
                             {},
                             "please provide options to select from\n"
                             "Icreate virtual drive failed: please provide options to select from\n",
                             3,
                             -1},
                      VdCase{"GroupChoiceInterrupted",
                             WithGroups(false),
                             {k_ctrl_c},
                             "interrupt\nIcreate virtual drive failed: interrupt\n",
                             3,
                             -1}),
    [](const ::testing::TestParamInfo<VdCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace subcmd::icreate
