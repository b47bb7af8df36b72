/*
 * Exercises the zqapi helpers that check a port, drop IDs reported as failed, fetch ID and path
 * lists from the daemon, and locate the server binary. The list fetchers run against
 * FakeZorqaAPIClient. Its per-method scripts hand out queued replies or failures one call at a
 * time and record each request. Tests therefore script replies before calling and inspect the
 * requests afterwards. Parameterised suites keep the boundary cases for the port check and the
 * filter as data rows.
 */
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/fake_client.h"

namespace zqapi {
namespace {

struct PortCase {
    int32_t port;
    bool accepted;
};

class SetPortTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(SetPortTest, AcceptsOnlyOneTo65535) {
    // Starts from a valid value away from any boundary, so an overwrite on rejection would show.
    int stored = 39214;
    const zqoutput::Status status = SetPort(GetParam().port, stored);
    if (GetParam().accepted) {
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(stored, GetParam().port);
    } else {
        EXPECT_EQ(status, zqoutput::Status(2, "port number must be between 0 and 65535"));
        EXPECT_EQ(stored, 39214) << "a rejected port must leave the setting unchanged";
    }
}

// Covers both sides of each end of the accepted range (1 and 65535 in, 0 and 65536 out), plus a
// negative value and the int32 extremes.
INSTANTIATE_TEST_SUITE_P(Bounds, SetPortTest,
                         ::testing::Values(PortCase{0, false}, PortCase{1, true}, PortCase{39214, true},
                                           PortCase{65535, true}, PortCase{65536, false}, PortCase{-1, false},
                                           PortCase{INT32_MIN, false}, PortCase{INT32_MAX, false}));

// Every failure entry carries the same code and message, so only the ID can decide what is
// filtered.
FailedIDStatus failed(uint32_t id) {
    FailedIDStatus entry;
    entry.set_id(id);
    entry.set_code(9);
    entry.set_error_message("busy");
    return entry;
}

struct FilterCase {
    const char* name;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> failed_ids;
    std::vector<uint32_t> kept;
};

class FilterFailedIdsTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterFailedIdsTest, KeepsIdsWithoutFailureInOrder) {
    google::protobuf::RepeatedPtrField<FailedIDStatus> failures;
    for (uint32_t id : GetParam().failed_ids) {
        *failures.Add() = failed(id);
    }
    EXPECT_EQ(FilterFailedIds(GetParam().ids, failures), GetParam().kept);

    // The same rows run through the RepeatedField overload, which must agree with the std::vector
    // one.
    google::protobuf::RepeatedField<uint32_t> request_ids(GetParam().ids.begin(), GetParam().ids.end());
    EXPECT_EQ(FilterFailedIds(request_ids, failures), GetParam().kept);
}

// Repeated requested IDs survive in their order, and one failure removes every occurrence of its
// ID. Failures for IDs never requested change nothing. For example, {3,1,3,0} with failure 3
// leaves {1,0}.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterFailedIdsTest,
    ::testing::Values(FilterCase{"no_failures_keeps_repetitions", {3, 1, 3, 0}, {}, {3, 1, 3, 0}},
                      FilterCase{"one_failed_every_occurrence_dropped", {3, 1, 3, 0}, {3}, {1, 0}},
                      FilterCase{"all_failed", {1, 2}, {2, 1}, {}},
                      FilterCase{"failure_for_unrequested_id", {1, 2}, {7}, {1, 2}},
                      FilterCase{"nothing_requested", {}, {1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each fetcher turns the reply's numbers into decimal strings in reply order, without sorting, and
// passes NVMe paths through unchanged.
TEST(IdListTest, FormatsIdsInReplyOrder) {
    FakeZorqaAPIClient fake;
    PhysicalDriveListIDReply pds;
    for (uint32_t id : {31u, 0u, 7u}) {
        pds.add_pd_ids(id);
    }
    fake.rpc.PhysicalDriveListID.Return(pds);
    DriveGroupListIDReply dgs;
    dgs.add_dg_ids(4294967295u);  // unsigned text, never negative
    fake.rpc.DriveGroupListID.Return(dgs);
    NVMeDriveListPathReply paths;
    paths.add_nvme_paths("/dev/nvme1n1");
    paths.add_nvme_paths("/dev/nvme0n1");
    fake.rpc.NVMeDriveListPath.Return(paths);

    EXPECT_EQ(GetExistPDIDs(&fake), (std::vector<std::string>{"31", "0", "7"}));
    EXPECT_EQ(GetExistDGIDs(&fake), (std::vector<std::string>{"4294967295"}));
    EXPECT_EQ(GetAvailableNVMes(&fake), (std::vector<std::string>{"/dev/nvme1n1", "/dev/nvme0n1"}));
}

TEST(IdListTest, VirtualDrivesAskForTheGivenGroup) {
    FakeZorqaAPIClient fake;
    VirtualDriveListIDReply vds;
    vds.add_vd_ids(2);
    fake.rpc.VirtualDriveListID.Return(vds);
    // Scripted replies are consumed in order: the first call gets ID 2 and the second gets the
    // empty reply.
    fake.rpc.VirtualDriveListID.Return(VirtualDriveListIDReply{});  // a group without VDs

    EXPECT_EQ(GetExistVDIDs(&fake, 3), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(GetExistVDIDs(&fake, 1).empty());
    // The recorded requests show that the group argument reaches dg_id on each call.
    ASSERT_EQ(fake.rpc.VirtualDriveListID.requests().size(), 2u);
    EXPECT_EQ(fake.rpc.VirtualDriveListID.requests()[0].dg_id(), 3u);
    EXPECT_EQ(fake.rpc.VirtualDriveListID.requests()[1].dg_id(), 1u);
}

TEST(IdListTest, EmptyWhenTheCallFailsOrThereIsNoClient) {
    FakeZorqaAPIClient fake;
    fake.rpc.PhysicalDriveListID.Fail(14, "connection reset");
    fake.rpc.DriveGroupListID.Fail(4, "deadline");
    fake.rpc.VirtualDriveListID.Fail(5, "no such DG");
    fake.rpc.NVMeDriveListPath.Fail(13, "internal");

    EXPECT_TRUE(GetExistPDIDs(&fake).empty());
    EXPECT_TRUE(GetExistDGIDs(&fake).empty());
    EXPECT_TRUE(GetExistVDIDs(&fake, 0).empty());
    EXPECT_TRUE(GetAvailableNVMes(&fake).empty());

    // A null client is accepted as well and yields an empty list for each fetcher.
    EXPECT_TRUE(GetExistPDIDs(nullptr).empty());
    EXPECT_TRUE(GetExistDGIDs(nullptr).empty());
    EXPECT_TRUE(GetExistVDIDs(nullptr, 0).empty());
    EXPECT_TRUE(GetAvailableNVMes(nullptr).empty());
}

TEST(ZorqaServerBinTest, UnderTheProductDirectory) {
    // The lookup answers only ProgramFiles. ZorqaServerBin must give the same path as
    // common::ZorqaServerBinPath for that same lookup.
    const common::EnvLookup env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "ProgramFiles") {
            return "/pf";
        }
        return std::nullopt;
    };
    EXPECT_EQ(ZorqaServerBin(env), common::ZorqaServerBinPath(env));
}

}  // namespace
}  // namespace zqapi
