// End-to-end tests: the built zorqa_server, spoken to over gRPC with the generated stubs.

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "daemon/event_catalog.h"
#include "daemon/metadata.h"
#include "internal/zqapi/handshake.h"
#include "tests/daemon/daemon_process.h"
#include "zorqaapi_private_service.grpc.pb.h"
#include "zorqaapi_public_service.grpc.pb.h"

namespace fs = std::filesystem;

namespace {

// A plain-text channel to the daemon on this host; proxies in the environment are ignored.
std::shared_ptr<grpc::Channel> LocalChannel(int port) {
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(),
                                     arguments);
}

using zqtest::DaemonProcess;

// Whole file as bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Always returns len bytes; any part past the end of the file stays zero bytes.
std::string ReadAt(const std::string& path, uint64_t offset, size_t len) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string out(len, '\0');
    in.read(out.data(), static_cast<std::streamsize>(len));
    return out;
}

// Each test gets a new temporary root holding the state directory and host root, plus a port
// chosen when the fixture is built.
class E2eTest : public ::testing::Test {
protected:
    E2eTest() {
        std::string templ = (fs::temp_directory_path() / "zqe2eXXXXXX").string();
        m_root = ::mkdtemp(templ.data());
        state_dir = m_root + "/state";
        host_root = m_root + "/host";
        port = zqtest::FreePort();
    }
    ~E2eTest() override {
        // Stopping the daemon first keeps it from writing into the tree while it is removed; the
        // error_code overload keeps cleanup from throwing.
        daemon.reset();
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Points the daemon's host root and ProgramFiles directory into the temporary root so nothing
    // outside it is touched.
    std::vector<std::string> env() const { return {"ZORQA_HOST_ROOT=" + host_root, "ProgramFiles=" + m_root + "/pf"}; }

    // Starts a daemon whose background work takes about a second per demo group.
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--port",  std::to_string(port), "--state-dir",
                                         state_dir, "--sync-rate",        "2000000"};
        args.insert(args.end(), extra.begin(), extra.end());
        daemon = std::make_unique<DaemonProcess>(args, env());
        // Prints the daemon's output on failure; both stubs then share one channel to the new
        // daemon.
        ASSERT_TRUE(daemon->start()) << daemon->output();
        auto channel = LocalChannel(port);
        pub = zqapi::ZorqaAPIPublic::NewStub(channel);
        priv = zqapi::ZorqaAPIPrivate::NewStub(channel);
    }

    // The channel goes first: the daemon's shutdown waits for connected clients.
    int stop() {
        pub.reset();
        priv.reset();
        return daemon->stop();
    }

    // Calls a unary method with a deadline; the test fails on a non-OK status.
    template <typename Req, typename Rep>
    Rep ok(grpc::Status (zqapi::ZorqaAPIPublic::Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
           const Req& req) {
        // Returns the reply even when the call fails. The check is non-fatal, so the test goes on
        // and the returned reply is probably empty.
        Rep rep;
        grpc::Status st = status(method, req, &rep);
        EXPECT_TRUE(st.ok()) << st.error_code() << " " << st.error_message();
        return rep;
    }

    template <typename Req, typename Rep>
    grpc::Status status(grpc::Status (zqapi::ZorqaAPIPublic::Stub::*method)(grpc::ClientContext*, const Req&, Rep*),
                        const Req& req, Rep* rep = nullptr) {
        // Each call needs its own ClientContext, since a context cannot be reused. When rep is
        // null, a local reply takes the response and is discarded.
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
        Rep local;
        return ((*pub).*method)(&ctx, req, rep != nullptr ? rep : &local);
    }

    zqapi::DriveGroupInfo describe_dg(int id) {
        zqapi::DriveGroupDescribeRequest req;
        req.set_dg_id(id);
        return ok(&zqapi::ZorqaAPIPublic::Stub::DriveGroupDescribe, req).drive_group();
    }

    zqapi::PhysicalDriveDetailInfo describe_pd(int id) {
        zqapi::PhysicalDriveDescribeRequest req;
        req.set_pd_id(id);
        return ok(&zqapi::ZorqaAPIPublic::Stub::PhysicalDriveDescribe, req).physical_drive_detail();
    }

    // Polls until the DG is OPTIMAL; the bound only stops a stuck daemon from
    // hanging the run, it is no speed check.
    zqapi::DriveGroupInfo wait_optimal(int id, std::vector<zqapi::DriveGroupInfo>* seen = nullptr) {
        // At most 3000 polls 20 ms apart, about a minute. The last snapshot is returned even when
        // it never became OPTIMAL, so callers must check its state. seen gets every snapshot, so
        // seen.front() is the first state after the triggering call.
        zqapi::DriveGroupInfo info;
        for (int i = 0; i < 3000; ++i) {
            info = describe_dg(id);
            if (seen != nullptr) {
                seen->push_back(info);
            }
            if (info.state() == zqapi::DGS_OPTIMAL) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return info;
    }

    // Lists events at or above min; the default EVS_ALL lists all of them.
    std::vector<zqapi::EventInfo> events(zqapi::EventSeverity min = zqapi::EVS_ALL) {
        zqapi::EventListRequest req;
        req.set_severity(min);
        auto rep = ok(&zqapi::ZorqaAPIPublic::Stub::EventList, req);
        return {rep.event_list().begin(), rep.event_list().end()};
    }

    std::set<uint64_t> event_codes() {
        std::set<uint64_t> codes;
        for (const auto& e : events()) {
            codes.insert(e.event_type());
        }
        return codes;
    }

    // Backing image of a demo drive inside the state directory.
    std::string image_of(const std::string& name) const { return state_dir + "/drives/" + name + ".img"; }

    std::string m_root;
    std::string state_dir;
    std::string host_root;
    int port = 0;
    std::unique_ptr<DaemonProcess> daemon;
    std::unique_ptr<zqapi::ZorqaAPIPublic::Stub> pub;
    std::unique_ptr<zqapi::ZorqaAPIPrivate::Stub> priv;
};

using Pub = zqapi::ZorqaAPIPublic::Stub;

TEST_F(E2eTest, LifecycleFromDrivesToDeletion) {
    // Makes /dev/nvme7n1 fail PD creation with UNAVAILABLE and that message.
    start({"--fail-device", "/dev/nvme7n1=UNAVAILABLE:controller reset"});

    // Handshake.
    zqapi::PingRequest ping;
    ping.set_seed(0x12345678);
    // The reply carries the seed XORed with k_ping_mask.
    EXPECT_EQ(ok(&Pub::Ping, ping).seed(), 0x12345678u ^ zqapi::k_ping_mask);

    // The demo drives, all free.
    auto nvme = ok(&Pub::NVMeDriveList, zqapi::NVMeDriveListRequest());
    ASSERT_EQ(nvme.nvme_drives_size(), 8);
    EXPECT_EQ(ok(&Pub::NVMeDriveListPath, zqapi::NVMeDriveListPathRequest()).nvme_paths_size(), 8);
    // The host root holds symlinks for the demo drives.
    EXPECT_TRUE(fs::is_symlink(host_root + "/dev/nvme0n1"));

    // PDs, one result per device.
    zqapi::PhysicalDriveCreateRequest create;
    // Five good devices, one that does not exist, the injected failure and a repeat of nvme0n1.
    // Replies are positional, one per requested device, and the good ones get IDs 0 to 4 in
    // request order.
    for (const char* dev : {"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1", "/dev/nvme4n1",
                            "/dev/nvme9n1", "/dev/nvme7n1", "/dev/nvme0n1"}) {
        create.add_nvme_devs(dev);
    }
    auto created = ok(&Pub::PhysicalDriveCreate, create);
    ASSERT_EQ(created.pds_size(), 8);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(created.pds(i).code(), 0) << created.pds(i).error_message();
        EXPECT_EQ(created.pds(i).pd_id(), i);
        EXPECT_EQ(created.pds(i).reqname(), create.nvme_devs(i));
    }
    EXPECT_EQ(created.pds(5).code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(created.pds(6).code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(created.pds(6).error_message(), "controller reset");
    EXPECT_EQ(created.pds(7).code(), grpc::StatusCode::ALREADY_EXISTS);
    auto paths = ok(&Pub::NVMeDriveListPath, zqapi::NVMeDriveListPathRequest());
    // 8 demo drives minus the 5 now in use leaves 3 paths.
    EXPECT_EQ(paths.nvme_paths_size(), 3);
    EXPECT_EQ(ok(&Pub::PhysicalDriveListID, zqapi::PhysicalDriveListIDRequest()).pd_ids_size(), 5);

    // RAID5 over PD0-3 with background initialisation.
    zqapi::DriveGroupCreateRequest dg_req;
    dg_req.set_mode(zqapi::DGM_RAID5);
    for (uint32_t id : {0u, 1u, 2u, 3u}) {
        dg_req.add_pd_ids(id);
    }
    dg_req.set_init_type(zqapi::DGIT_BACKGROUND);
    auto dg = ok(&Pub::DriveGroupCreate, dg_req);
    EXPECT_EQ(dg.dg_id(), 0);
    zqapi::DriveGroupCreateRequest bad_dg;
    bad_dg.set_mode(zqapi::DGM_RAID6);
    bad_dg.add_pd_ids(4);
    // RAID6 over a single PD is rejected as INVALID_ARGUMENT.
    EXPECT_EQ(status(&Pub::DriveGroupCreate, bad_dg).error_code(), grpc::StatusCode::INVALID_ARGUMENT);

    std::vector<zqapi::DriveGroupInfo> seen;
    auto info = wait_optimal(0, &seen);
    ASSERT_EQ(info.state(), zqapi::DGS_OPTIMAL);
    ASSERT_FALSE(seen.empty());
    // The first snapshot is still initialising, with sync positions that have started and stay
    // within their end.
    EXPECT_EQ(seen.front().state(), zqapi::DGS_INIT);
    EXPECT_EQ(seen.front().rebuilding_dg_id(), 0);
    EXPECT_GT(seen.front().sync_end_pos(), 0u);
    EXPECT_LE(seen.front().sync_cur_pos(), seen.front().sync_end_pos());
    EXPECT_EQ(info.pd_ids_size(), 4);
    const uint64_t capacity = info.block_num();
    // With no VDs yet, all of the OPTIMAL group's blocks are free.
    EXPECT_EQ(info.free_block_num(), capacity);
    EXPECT_EQ(describe_pd(0).state(), zqapi::PDS_ONLINE);

    // VDs filling the free space, through both create methods.
    zqapi::VirtualDriveCreateRequest vd_req;
    vd_req.set_dg_id(0);
    // 100e9 bytes / 4096 = 24414062.5, so the VD gets 24414063 blocks, rounded up to whole
    // 4096-byte blocks.
    vd_req.set_size(100ULL * 1000 * 1000 * 1000);
    auto vd0 = ok(&Pub::VirtualDriveCreate, vd_req);
    EXPECT_EQ(vd0.vd_id(), 0);
    zqapi::ExtendedVirtualDriveCreateRequest rest;
    rest.set_dg_id(0);
    rest.set_all_size(true);
    {
        grpc::ClientContext ctx;
        zqapi::ExtendedVirtualDriveCreateReply rep;
        // The extended create on the private service takes all the space left.
        ASSERT_TRUE(priv->ExtendedVirtualDriveCreate(&ctx, rest, &rep).ok());
        EXPECT_EQ(rep.vd_id(), 1);
    }
    info = describe_dg(0);
    EXPECT_EQ(info.free_block_num(), 0u);
    EXPECT_EQ(info.used_block_num(), capacity);
    EXPECT_EQ(info.vd_num(), 2);
    // A further create fails with RESOURCE_EXHAUSTED once nothing is free.
    EXPECT_EQ(status(&Pub::VirtualDriveCreate, vd_req).error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    zqapi::VirtualDriveListRequest vl;
    vl.set_all(true);
    auto vds = ok(&Pub::VirtualDriveList, vl);
    ASSERT_EQ(vds.virtual_drives_size(), 2);
    // VD paths are numbered from 1 within DG 0.
    EXPECT_EQ(vds.virtual_drives(0).dev_path(), "/dev/zvd0n1");
    EXPECT_EQ(vds.virtual_drives(1).dev_path(), "/dev/zvd0n2");
    EXPECT_EQ(vds.virtual_drives(0).block_num(), 100ULL * 1000 * 1000 * 1000 / 4096 + 1);

    // PD4 stands by; PD1 fails; PD4 is rebuilt in its place.
    zqapi::PhysicalDriveEditRequest edit;
    edit.set_pd_id(4);
    edit.set_attr("hotspare");
    edit.set_val("global");
    ok(&Pub::PhysicalDriveEdit, edit);
    EXPECT_EQ(describe_pd(4).hotspare(), "global");
    edit.set_pd_id(1);
    edit.set_attr("marker");
    edit.set_val("bad");
    // Marking PD1 bad starts a rebuild onto the global hot spare.
    ok(&Pub::PhysicalDriveEdit, edit);
    auto spare = describe_pd(4);
    EXPECT_EQ(spare.dg_id(), 0);
    // The rebuild may already be finished by the time of this describe, so either state is
    // accepted.
    EXPECT_TRUE(spare.state() == zqapi::PDS_REBUILD || spare.state() == zqapi::PDS_ONLINE);
    seen.clear();
    info = wait_optimal(0, &seen);
    ASSERT_EQ(info.state(), zqapi::DGS_OPTIMAL);
    EXPECT_EQ(seen.front().state(), zqapi::DGS_RECOVERY);
    // The spare takes PD1's slot in the member order.
    EXPECT_EQ(std::vector<int>(info.pd_ids().begin(), info.pd_ids().end()), (std::vector<int>{0, 4, 2, 3}));
    EXPECT_EQ(describe_pd(4).state(), zqapi::PDS_ONLINE);
    EXPECT_EQ(describe_pd(1).state(), zqapi::PDS_UNCONFIGURED_BAD);
    // The bad PD leaves the group, so its DG id becomes -1.
    EXPECT_EQ(describe_pd(1).dg_id(), -1);

    // Restart: everything is still there.
    EXPECT_EQ(stop(), 0);
    start();
    info = describe_dg(0);
    EXPECT_EQ(info.state(), zqapi::DGS_OPTIMAL);
    EXPECT_EQ(info.vd_num(), 2);
    EXPECT_EQ(info.block_num(), capacity);
    EXPECT_EQ(ok(&Pub::PhysicalDriveListID, zqapi::PhysicalDriveListIDRequest()).pd_ids_size(), 5);
    EXPECT_EQ(describe_pd(1).state(), zqapi::PDS_UNCONFIGURED_BAD);

    // Deletes out of order are refused, in order they succeed.
    zqapi::DriveGroupDeleteRequest dg_del;
    dg_del.add_dg_ids(0);
    // A DG that still holds VDs is refused. The refusal comes in the reply's failed list, with
    // FAILED_PRECONDITION as its code, while the call itself returns OK.
    auto refused = ok(&Pub::DriveGroupDelete, dg_del);
    ASSERT_EQ(refused.failed_dgs_size(), 1);
    EXPECT_EQ(refused.failed_dgs(0).code(), static_cast<uint32_t>(grpc::StatusCode::FAILED_PRECONDITION));
    zqapi::PhysicalDriveDeleteRequest pd_del;
    pd_del.add_pd_ids(0);
    pd_del.add_pd_ids(1);
    // PD0 is refused because it is still in the group, while PD1 is already out of it and is
    // deleted, so the later full delete leaves PD1 out.
    auto pd_refused = ok(&Pub::PhysicalDriveDelete, pd_del);
    ASSERT_EQ(pd_refused.failed_pds_size(), 1);
    EXPECT_EQ(pd_refused.failed_pds(0).id(), 0u);
    zqapi::VirtualDriveDeleteRequest vd_del;
    vd_del.set_dg_id(0);
    vd_del.add_vd_ids(1);
    vd_del.add_vd_ids(0);
    EXPECT_EQ(ok(&Pub::VirtualDriveDelete, vd_del).failed_vds_size(), 0);
    EXPECT_EQ(ok(&Pub::DriveGroupDelete, dg_del).failed_dgs_size(), 0);
    zqapi::PhysicalDriveDeleteRequest all_del;
    for (uint32_t id : {0u, 2u, 3u, 4u}) {
        all_del.add_pd_ids(id);
    }
    EXPECT_EQ(ok(&Pub::PhysicalDriveDelete, all_del).failed_pds_size(), 0);
    EXPECT_EQ(ok(&Pub::PhysicalDriveListID, zqapi::PhysicalDriveListIDRequest()).pd_ids_size(), 0);

    // The events of all that, with catalogue codes.
    auto codes = event_codes();
    using zqdaemon::EventCode;
    // daemon_stopped and daemon_started come from the restart above.
    for (EventCode c :
         {EventCode::pd_created, EventCode::pd_create_failed, EventCode::dg_created, EventCode::dg_init_started,
          EventCode::dg_init_completed, EventCode::vd_created, EventCode::pd_hotspare_set, EventCode::pd_state_changed,
          EventCode::pd_rebuild_started, EventCode::pd_rebuild_completed, EventCode::dg_state_changed,
          EventCode::daemon_stopped, EventCode::daemon_started, EventCode::vd_deleted, EventCode::dg_deleted,
          EventCode::pd_deleted}) {
        EXPECT_TRUE(codes.count(static_cast<uint64_t>(c))) << static_cast<uint64_t>(c);
    }
    for (const auto& e : events(zqapi::EVS_WARN)) {
        EXPECT_GE(e.severity(), zqapi::EVS_WARN);
    }
    std::set<uint64_t> ids;
    // Event IDs are unique, and each event has message_version 1.
    for (const auto& e : events()) {
        EXPECT_TRUE(ids.insert(e.id()).second);
        EXPECT_EQ(e.message_version(), 1u);
    }

    // Pruning by count.
    zqapi::EventDeleteRequest prune;
    prune.set_epoch(0);
    prune.set_entries(3);
    ok(&Pub::EventDelete, prune);
    // entries = 3 leaves exactly three events.
    EXPECT_EQ(events().size(), 3u);
}

TEST_F(E2eTest, MetadataCopyMatchesTheConfigurationFile) {
    start();
    zqapi::PhysicalDriveCreateRequest create;
    create.add_nvme_devs("/dev/nvme0n1");
    // The second drive is named by an identifier string instead of a device path; its image ends
    // up as nvme1n1.
    create.add_nvme_devs("nqn.2023-06.com.orvexsim:nvme:OVX2K0004101");
    ok(&Pub::PhysicalDriveCreate, create);
    zqapi::DriveGroupCreateRequest dg_req;
    dg_req.set_mode(zqapi::DGM_RAID1);
    dg_req.add_pd_ids(0);
    dg_req.add_pd_ids(1);
    // Forced-clean initialisation makes the group OPTIMAL at once, with no background sync.
    dg_req.set_init_type(zqapi::DGIT_FORCE_CLEAN);
    ok(&Pub::DriveGroupCreate, dg_req);
    EXPECT_EQ(describe_dg(0).state(), zqapi::DGS_OPTIMAL);
    ASSERT_EQ(stop(), 0);

    const std::string conf = ReadAll(state_dir + "/zorqa.conf");
    zqapi::ZorqaConfig decoded;
    // The state file decodes as a ZorqaConfig message.
    ASSERT_TRUE(decoded.ParseFromString(conf));
    EXPECT_EQ(decoded.dg_map().size(), 1u);
    EXPECT_EQ(decoded.pd_map_v3().size(), 2u);
    uint64_t epoch = decoded.config_epoch();
    EXPECT_GE(epoch, 3u);
    for (const std::string name : {"nvme0n1", "nvme1n1"}) {
        const uint64_t size = fs::file_size(image_of(name));
        // Each demo image has 3750748848 sectors of 512 bytes.
        EXPECT_EQ(size, 3750748848ULL * 512);
        const uint64_t off = zqdaemon::MetadataOffset(size);
        // The header lies at MetadataOffset(size) and carries the configuration's UUID.
        auto header = zqdaemon::ParseMetadataHeader(ReadAt(image_of(name), off, 4096));
        ASSERT_TRUE(header.has_value()) << name;
        EXPECT_EQ(header->uuid_low, decoded.uuid_low());
        EXPECT_EQ(header->uuid_high, decoded.uuid_high());
        // The body is padded to whole 4096-byte blocks, so a conf_size of 5000 reads 8192 bytes.
        // Its first conf_size bytes must equal the state file.
        std::string body = ReadAt(image_of(name), off + 4096, (header->conf_size + 4095) / 4096 * 4096);
        EXPECT_TRUE(zqdaemon::VerifyMetadataBody(*header, body));
        EXPECT_EQ(body.substr(0, header->conf_size), conf);
    }
    // Through the host root the tool reads the same bytes.
    auto via_host = ReadAt(host_root + "/dev/nvme0n1", zqdaemon::MetadataOffset(3750748848ULL * 512), 16);
    EXPECT_EQ(via_host.substr(0, 15), "ZorqaTech Magic");

    // A start and stop with no changes still raises the configuration epoch.
    start();
    ASSERT_EQ(stop(), 0);
    zqapi::ZorqaConfig later;
    ASSERT_TRUE(later.ParseFromString(ReadAll(state_dir + "/zorqa.conf")));
    EXPECT_GT(later.config_epoch(), epoch);
}

// The seeded history is listed (before the start event) and kept in events.log.
TEST_F(E2eTest, SeededEventsAreListedAndStored) {
    start({"--seed-events", "300"});
    auto listed = events();
    // 300 seeded events plus the daemon_started event.
    ASSERT_EQ(listed.size(), 301u);
    EXPECT_EQ(listed.back().event_type(), static_cast<uint64_t>(zqdaemon::EventCode::daemon_started));
    ASSERT_EQ(stop(), 0);
    start();
    // After a restart the count rises by two, from the stop and the new start.
    EXPECT_EQ(events().size(), 303u);  // and a stop and a start
}

TEST_F(E2eTest, FaultInjectionAndUnimplementedMethods) {
    // Injects an UNAVAILABLE failure with a message for DriveGroupEdit, a delay for
    // DriveGroupListID, and a failure with code 0 and a message for deleting PD1.
    start({"--fail", "DriveGroupEdit=UNAVAILABLE:maintenance window", "--delay", "DriveGroupListID=50", "--fail-id",
           "PhysicalDriveDelete:1=0:kept for now"});
    zqapi::DriveGroupEditRequest edit;
    edit.set_dg_id(0);
    edit.set_attr("rebuild_speed");
    edit.set_val("high");
    grpc::Status st = status(&Pub::DriveGroupEdit, edit);
    // The injected status is returned even though DG 0 does not exist.
    EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(st.error_message(), "maintenance window");
    // The delayed method still succeeds.
    EXPECT_TRUE(status(&Pub::DriveGroupListID, zqapi::DriveGroupListIDRequest()).ok());

    // One ID of a delete fails by injection, with a message and no code; the others go.
    zqapi::PhysicalDriveCreateRequest create;
    for (const char* dev : {"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1"}) {
        create.add_nvme_devs(dev);
    }
    ok(&Pub::PhysicalDriveCreate, create);
    zqapi::PhysicalDriveDeleteRequest del;
    for (uint32_t id : {0u, 1u, 2u}) {
        del.add_pd_ids(id);
    }
    auto partial = ok(&Pub::PhysicalDriveDelete, del);
    ASSERT_EQ(partial.failed_pds_size(), 1);
    EXPECT_EQ(partial.failed_pds(0).id(), 1u);
    EXPECT_EQ(partial.failed_pds(0).code(), 0u);
    EXPECT_EQ(partial.failed_pds(0).error_message(), "kept for now");
    auto left = ok(&Pub::PhysicalDriveListID, zqapi::PhysicalDriveListIDRequest());
    // Only the PD whose delete was injected to fail remains.
    EXPECT_EQ(std::vector<int>(left.pd_ids().begin(), left.pd_ids().end()), (std::vector<int>{1}));
    // Methods with no handler report UNIMPLEMENTED.
    EXPECT_EQ(status(&Pub::ControllerList, zqapi::ControllerListRequest()).error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(status(&Pub::SCSIDriveList, zqapi::SCSIDriveListRequest()).error_code(), grpc::StatusCode::UNIMPLEMENTED);

    // Clear errors with fitting codes.
    zqapi::PhysicalDriveDescribeRequest missing;
    missing.set_pd_id(7);
    st = status(&Pub::PhysicalDriveDescribe, missing);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(st.error_message(), "PD7 does not exist");
    zqapi::VirtualDriveDeleteRequest vd_del;
    // The largest uint32 DG id is reported as NOT_FOUND.
    vd_del.set_dg_id(4294967295u);
    vd_del.add_vd_ids(0);
    EXPECT_EQ(status(&Pub::VirtualDriveDelete, vd_del).error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(E2eTest, StartUpRefusals) {
    // A second daemon on a taken port fails clearly, and before it touches a file:
    // the host entries still lead to the first daemon's images.
    start();
    // A second daemon on the taken port, with its own state directory.
    auto second = zqtest::RunDaemon({"--port", std::to_string(port), "--state-dir", m_root + "/other"}, env());
    EXPECT_NE(second.exit_code, 0);
    EXPECT_NE(second.output.find("cannot listen on port " + std::to_string(port)), std::string::npos) << second.output;
    // It exits before creating its state directory.
    EXPECT_FALSE(fs::exists(m_root + "/other"));
    // The host symlink still points to the first daemon's image.
    EXPECT_EQ(fs::read_symlink(host_root + "/dev/nvme0n1"), fs::absolute(image_of("nvme0n1")));
    ASSERT_EQ(stop(), 0);

    // A state file that does not decode stops the daemon and stays as it was.
    const std::string garbage = "\xff\xff\xff\xff\x0f garbage";
    {
        std::ofstream out(state_dir + "/zorqa.conf", std::ios::binary | std::ios::trunc);
        out << garbage;
    }
    // An undecodable state file makes the daemon exit with 1 and leaves the file byte for byte as
    // it was.
    auto bad = zqtest::RunDaemon({"--port", std::to_string(port), "--state-dir", state_dir}, env());
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.output.find("is not a valid configuration"), std::string::npos) << bad.output;
    EXPECT_EQ(ReadAll(state_dir + "/zorqa.conf"), garbage);

    auto version = zqtest::RunDaemon({"-v"}, env());
    EXPECT_EQ(version.exit_code, 0);
    // rfind at position 0 tests that the output starts with the version prefix.
    EXPECT_EQ(version.output.rfind("OrvexRAID ", 0), 0u);
    auto usage = zqtest::RunDaemon({"--fail", "NoSuchMethod=5"}, env());
    // An unknown method name in --fail is a usage error, with exit code 2.
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.output.find("unknown method 'NoSuchMethod'"), std::string::npos);
}

// 8 clients x 200 mixed calls: none fails and the state adds up afterwards.
TEST_F(E2eTest, ConcurrentClientsLeaveConsistentState) {
    start();
    zqapi::PhysicalDriveCreateRequest create;
    for (int i = 0; i < 8; ++i) {
        create.add_nvme_devs("/dev/nvme" + std::to_string(i) + "n1");
    }
    ok(&Pub::PhysicalDriveCreate, create);
    zqapi::DriveGroupCreateRequest dg_req;
    // RAID6 over eight PDs, made OPTIMAL at once so the clients start on a settled group.
    dg_req.set_mode(zqapi::DGM_RAID6);
    for (uint32_t id = 0; id < 8; ++id) {
        dg_req.add_pd_ids(id);
    }
    dg_req.set_init_type(zqapi::DGIT_FORCE_CLEAN);
    ok(&Pub::DriveGroupCreate, dg_req);
    const uint64_t capacity = describe_dg(0).block_num();

    constexpr int k_clients = 8;
    constexpr int k_calls = 200;
    // failures counts RPC errors and failed consistency checks alike. first_errors has one slot
    // per client, so the threads never write the same element.
    std::atomic<int> failures{0};
    std::atomic<int> vds_made{0};
    std::vector<std::string> first_errors(k_clients);
    auto client = [&](int n) {
        auto channel = LocalChannel(port);
        auto stub = zqapi::ZorqaAPIPublic::NewStub(channel);
        auto check = [&](const grpc::Status& st) {
            if (!st.ok()) {
                // Keeps the first error message of each client. Failed consistency checks only
                // raise the count and record no message.
                if (failures++ == 0 || first_errors[static_cast<size_t>(n)].empty()) {
                    first_errors[static_cast<size_t>(n)] = st.error_message();
                }
            }
        };
        int vd = -1;
        for (int i = 0; i < k_calls; ++i) {
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
            // i % 5 picks one of five calls in turn, so each kind runs 40 times per client.
            switch (i % 5) {
                case 0: {
                    zqapi::PhysicalDriveListRequest req;
                    req.set_all(true);
                    req.set_dg_id(-1);
                    zqapi::PhysicalDriveListReply rep;
                    check(stub->PhysicalDriveList(&ctx, req, &rep));
                    // All eight PDs must be listed in every snapshot.
                    if (rep.physical_drives_size() != 8) {
                        ++failures;
                    }
                    break;
                }
                case 1: {
                    // Creates and deletes alternate at i = 1, 6, 11, ..., 196: 20 creates per
                    // client, with the 40th call a delete, so 8 × 20 = 160 VDs in all.
                    if (vd < 0) {
                        zqapi::VirtualDriveCreateRequest req;
                        req.set_dg_id(0);
                        req.set_size(1ULL << 30);
                        zqapi::VirtualDriveCreateReply rep;
                        grpc::Status st = stub->VirtualDriveCreate(&ctx, req, &rep);
                        check(st);
                        if (st.ok()) {
                            vd = rep.vd_id();
                            ++vds_made;
                        }
                    } else {
                        zqapi::VirtualDriveDeleteRequest req;
                        req.set_dg_id(0);
                        req.add_vd_ids(static_cast<uint32_t>(vd));
                        zqapi::VirtualDriveDeleteReply rep;
                        check(stub->VirtualDriveDelete(&ctx, req, &rep));
                        if (rep.failed_vds_size() != 0) {
                            ++failures;
                        }
                        // Cleared even when the delete failed, so the next turn creates again.
                        vd = -1;
                    }
                    break;
                }
                case 2: {
                    zqapi::PhysicalDriveEditRequest req;
                    req.set_pd_id(n);
                    req.set_attr("locating");
                    // i runs 2, 7, 12, ..., so start and stop alternate on the client's own PD.
                    req.set_val(i % 2 ? "start" : "stop");
                    zqapi::PhysicalDriveEditReply rep;
                    check(stub->PhysicalDriveEdit(&ctx, req, &rep));
                    break;
                }
                case 3: {
                    zqapi::DriveGroupDescribeRequest req;
                    req.set_dg_id(0);
                    zqapi::DriveGroupDescribeReply rep;
                    check(stub->DriveGroupDescribe(&ctx, req, &rep));
                    const auto& g = rep.drive_group();
                    // Free plus used blocks must equal the total in every snapshot taken during
                    // concurrent creates and deletes.
                    if (g.free_block_num() + g.used_block_num() != g.block_num()) {
                        ++failures;
                    }
                    break;
                }
                default: {
                    zqapi::EventListRequest req;
                    zqapi::EventListReply rep;
                    check(stub->EventList(&ctx, req, &rep));
                    break;
                }
            }
        }
        // Runs only when a call failed: without failures every client ends on a delete.
        if (vd >= 0) {
            grpc::ClientContext ctx;
            zqapi::VirtualDriveDeleteRequest req;
            req.set_dg_id(0);
            req.add_vd_ids(static_cast<uint32_t>(vd));
            zqapi::VirtualDriveDeleteReply rep;
            check(stub->VirtualDriveDelete(&ctx, req, &rep));
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < k_clients; ++n) {
        threads.emplace_back(client, n);
    }
    for (auto& t : threads) {
        t.join();
    }
    // Only the first two clients' messages are printed.
    EXPECT_EQ(failures.load(), 0) << first_errors[0] << first_errors[1];
    EXPECT_EQ(vds_made.load(), k_clients * (k_calls / 10));

    auto info = describe_dg(0);
    // With every VD deleted, the group is back to full free space.
    EXPECT_EQ(info.vd_num(), 0);
    EXPECT_EQ(info.free_block_num(), capacity);
    std::set<uint64_t> ids;
    uint64_t last = 0;
    for (const auto& e : events()) {
        EXPECT_TRUE(ids.insert(e.id()).second);
        // Event IDs must rise strictly in list order.
        EXPECT_GT(e.id(), last);
        last = e.id();
    }
    ASSERT_EQ(stop(), 0);
    zqapi::ZorqaConfig stored;
    ASSERT_TRUE(stored.ParseFromString(ReadAll(state_dir + "/zorqa.conf")));
    ASSERT_EQ(stored.dg_map().size(), 1u);
    // The file written at shutdown also shows no VDs and all blocks free.
    EXPECT_TRUE(stored.dg_map().at(0).virtual_drives_map().empty());
    EXPECT_EQ(stored.dg_map().at(0).free_block_num(), capacity);
}

}  // namespace
