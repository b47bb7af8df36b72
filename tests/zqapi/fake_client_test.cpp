/*
 * Checks FakeZorqaAPIClient. Its per-method scripts queue replies and failures that calls consume
 * in order while every request is recorded. Problems() lists leftover replies and calls that found
 * no script, and Clear() empties that list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/zqapi/fake_client.h"

namespace zqapi {
namespace {

TEST(FakeClientTest, ReplaysScriptInOrderAndRecordsRequests) {
    FakeZorqaAPIClient fake;
    VersionReply first;
    first.set_server_version("1.0");
    fake.rpc.Version.Return(first);
    fake.rpc.Version.Fail(14, "daemon went away");

    // Calls go through the ZorqaAPIClient base reference, the way code under test sees the fake.
    ZorqaAPIClient& client = fake;
    const auto a = client.Version(VersionRequest{});
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->server_version(), "1.0");
    const auto b = client.Version(VersionRequest{});
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error(), zqoutput::Status(14, "daemon went away"));

    PhysicalDriveDeleteRequest request;
    request.add_pd_ids(5);
    fake.rpc.PhysicalDriveDelete.Return(PhysicalDriveDeleteReply{});
    ASSERT_TRUE(client.PhysicalDriveDelete(request).has_value());
    ASSERT_EQ(fake.rpc.PhysicalDriveDelete.requests().size(), 1u);
    EXPECT_EQ(fake.rpc.PhysicalDriveDelete.requests()[0].pd_ids(0), 5u);

    // Both Version calls are recorded, the failed one included.
    EXPECT_EQ(fake.rpc.Version.requests().size(), 2u);
    EXPECT_TRUE(fake.Problems().empty());
}

TEST(FakeClientTest, ReportsUnusedRepliesAndUnscriptedCalls) {
    FakeZorqaAPIClient fake;
    fake.rpc.DriveGroupList.Return(DriveGroupListReply{});
    fake.rpc.DriveGroupList.Return(DriveGroupListReply{});
    fake.rpc.Ping.Return(PingReply{});

    // No reply was scripted for CCDescribe, so the call fails with code 12 and is noted as a
    // problem.
    const auto unscripted = fake.CCDescribe(Void{});
    ASSERT_FALSE(unscripted.has_value());
    EXPECT_EQ(unscripted.error().code(), 12);
    ASSERT_TRUE(fake.Ping(PingRequest{}).has_value());

    // Ping is absent because its one reply was used. The two unused DriveGroupList replies are
    // counted in a single line.
    EXPECT_EQ(fake.Problems(), (std::vector<std::string>{"DriveGroupList: 2 scripted replies never used",
                                                         "CCDescribe: 1 call with no scripted reply"}));
    fake.Clear();  // otherwise the destructor fails this test, which is the point
    EXPECT_TRUE(fake.Problems().empty());
}

}  // namespace
}  // namespace zqapi
