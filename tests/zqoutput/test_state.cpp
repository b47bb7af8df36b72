/*
 * Checks the helpers that turn daemon state enums and progress counters into display text.
 * TransformState strips the enum prefix, NumaNodeStr and ProgressText format numbers, and the
 * drive and drive-group getters build a StateText of state text, progress and status. Each PD and
 * DG case is fed through the two message types that carry the same fields, and both must give the
 * same StateText.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/zqoutput/state.h"
#include "zorqaapi_public.pb.h"

namespace {

using zqoutput::StateText;

// The text is cut after its first underscore only, so later underscores stay, and a text without
// an underscore comes back unchanged.
TEST(TransformStateTest, CutsAtFirstUnderscore) {
    EXPECT_EQ(zqoutput::TransformState("DGS_OPTIMAL"), "OPTIMAL");
    EXPECT_EQ(zqoutput::TransformState("DGS_PARTIALLY_DEGRADED"), "PARTIALLY_DEGRADED");
    EXPECT_EQ(zqoutput::TransformState("DGM_RAID5"), "RAID5");
    EXPECT_EQ(zqoutput::TransformState("PDS_"), "");
    // an unnamed value shows as its number
    EXPECT_EQ(zqoutput::TransformState("42"), "42");
}

// Any negative node number prints as N/A; zero and above print as plain decimals.
TEST(NumaNodeStrTest, NegativeIsNotAvailable) {
    EXPECT_EQ(zqoutput::NumaNodeStr(-1), "N/A");
    EXPECT_EQ(zqoutput::NumaNodeStr(-7), "N/A");
    EXPECT_EQ(zqoutput::NumaNodeStr(0), "0");
    EXPECT_EQ(zqoutput::NumaNodeStr(3), "3");
}

// The ratio is printed as a percentage with two decimals, so 1 of 3 gives 33.33%.
TEST(ProgressTextTest, Percentages) {
    EXPECT_EQ(zqoutput::ProgressText(1, 4), "25.00%");
    EXPECT_EQ(zqoutput::ProgressText(3, 8), "37.50%");
    EXPECT_EQ(zqoutput::ProgressText(0, 5), "0.00%");
    EXPECT_EQ(zqoutput::ProgressText(1, 3), "33.33%");
    EXPECT_EQ(zqoutput::ProgressText(5, 5), "100.00%");
    // an end position of 0 is no NaN% or +Inf%
    EXPECT_EQ(zqoutput::ProgressText(0, 0), "0.00%");
    // A non-zero current position over a zero end also gives 0.00%.
    EXPECT_EQ(zqoutput::ProgressText(12, 0), "0.00%");
}

// --- physical drives, through the daemon messages --------------------------------

struct PDCase {
    const char* name;
    zqapi::PhysicalDriveState state;
    zqapi::DriveGroupState dg_state;
    uint64_t cur;
    uint64_t end;
    int32_t dg_id;
    int32_t rebuilding_dg_id;
    const char* hotspare;
    // Expected state text, progress text and status, in that order.
    StateText want;
};

class PDStateTest : public ::testing::TestWithParam<PDCase> {};

// The list message and the detail message carry the same state fields.
template <typename Message>
Message PDMessage(const PDCase& c) {
    Message m;
    m.set_state(c.state);
    m.set_dg_state(c.dg_state);
    m.set_rebuild_cur_pos(c.cur);
    m.set_rebuild_end_pos(c.end);
    m.set_dg_id(c.dg_id);
    m.set_rebuilding_dg_id(c.rebuilding_dg_id);
    m.set_hotspare(c.hotspare);
    return m;
}

TEST_P(PDStateTest, BothMessagesGiveTheSameTexts) {
    const PDCase& c = GetParam();
    EXPECT_EQ(zqoutput::GetPDAState(PDMessage<zqapi::PhysicalDriveInfo>(c)), c.want);
    EXPECT_EQ(zqoutput::GetPDIState(PDMessage<zqapi::PhysicalDriveDetailInfo>(c)), c.want);
}

// The unconfigured drive gets its hotspare value appended as (HOTSPARE: ...), but the rebuilding
// one does not. A REBUILD drive shows progress from its rebuild positions and takes its status
// from the group state: FAILED and RESCUE give failed, RESYNC gives pending, and RECOVERY gives
// in-progress when dg_id equals rebuilding_dg_id and pending otherwise. DEGRADED gives
// in-progress. Drives not in REBUILD get empty progress and status.
INSTANTIATE_TEST_SUITE_P(
    Cases, PDStateTest,
    ::testing::Values(
        PDCase{"Online", zqapi::PDS_ONLINE, zqapi::DGS_OPTIMAL, 0, 0, 0, 0, "", {"ONLINE", "", ""}},
        PDCase{"HotSpare",
               zqapi::PDS_UNCONFIGURED_GOOD,
               zqapi::DGS_UNKNOWN,
               0,
               0,
               -1,
               0,
               "global",
               {"UNCONFIGURED_GOOD (HOTSPARE: global)", "", ""}},
        PDCase{"RecoveryOwnTurn",
               zqapi::PDS_REBUILD,
               zqapi::DGS_RECOVERY,
               3,
               8,
               1,
               1,
               "",
               {"REBUILD", "37.50%", "in-progress"}},
        PDCase{"RecoveryWaiting",
               zqapi::PDS_REBUILD,
               zqapi::DGS_RECOVERY,
               0,
               8,
               2,
               1,
               "",
               {"REBUILD", "0.00%", "pending"}},
        PDCase{"FailedGroup", zqapi::PDS_REBUILD, zqapi::DGS_FAILED, 1, 2, 0, 0, "", {"REBUILD", "50.00%", "failed"}},
        PDCase{"RescueGroup", zqapi::PDS_REBUILD, zqapi::DGS_RESCUE, 1, 2, 0, 0, "", {"REBUILD", "50.00%", "failed"}},
        PDCase{"ResyncGroup", zqapi::PDS_REBUILD, zqapi::DGS_RESYNC, 1, 4, 0, 0, "", {"REBUILD", "25.00%", "pending"}},
        PDCase{"OtherGroupState",
               zqapi::PDS_REBUILD,
               zqapi::DGS_DEGRADED,
               1,
               4,
               0,
               3,
               "",
               {"REBUILD", "25.00%", "in-progress"}},
        // a rebuilding hot spare keeps its plain state text
        PDCase{"RebuildHotSpareNotShown",
               zqapi::PDS_REBUILD,
               zqapi::DGS_RECOVERY,
               1,
               4,
               0,
               0,
               "0,1",
               {"REBUILD", "25.00%", "in-progress"}},
        PDCase{"ZeroEndPosition",
               zqapi::PDS_REBUILD,
               zqapi::DGS_RECOVERY,
               0,
               0,
               0,
               0,
               "",
               {"REBUILD", "0.00%", "in-progress"}},
        PDCase{"UnnamedValue",
               static_cast<zqapi::PhysicalDriveState>(42),
               zqapi::DGS_OPTIMAL,
               0,
               0,
               0,
               0,
               "",
               {"42", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- drive groups, through the daemon messages -------------------------------------

struct DGCase {
    const char* name;
    zqapi::DriveGroupState state;
    uint64_t cur;
    uint64_t end;
    int32_t dg_id;
    int32_t rebuilding_dg_id;
    bool cc_running;
    bool cc_error;
    StateText want;
};

class DGStateTest : public ::testing::TestWithParam<DGCase> {};

// Fills both drive-group message types through the same setters, with sync positions and
// consistency-check flags.
template <typename Message>
Message DGMessage(const DGCase& c) {
    Message m;
    m.set_state(c.state);
    m.set_sync_cur_pos(c.cur);
    m.set_sync_end_pos(c.end);
    m.set_dg_id(c.dg_id);
    m.set_rebuilding_dg_id(c.rebuilding_dg_id);
    m.set_cc_running(c.cc_running);
    m.set_cc_error(c.cc_error);
    return m;
}

// The list-style and detail-style group messages must produce the same StateText.
TEST_P(DGStateTest, BothMessagesGiveTheSameTexts) {
    const DGCase& c = GetParam();
    EXPECT_EQ(zqoutput::GetDGIState(DGMessage<zqapi::DriveGroupInfo>(c)), c.want);
    EXPECT_EQ(zqoutput::GetDGAState(DGMessage<zqapi::DriveGroupAbstract>(c)), c.want);
}

// Consistency-check flags add a suffix: (cc) while running, (!) on error and (cc!) for both, even
// after an unnamed number. Only INIT and RESYNC show sync progress (451 of 1000 gives 45.10%);
// RECOVERY shows only a status. The status is in-progress when dg_id equals rebuilding_dg_id and
// pending otherwise, and PARTIALLY_DEGRADED ignores its positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, DGStateTest,
    ::testing::Values(
        DGCase{"Optimal", zqapi::DGS_OPTIMAL, 0, 0, 0, 0, false, false, {"OPTIMAL", "", ""}},
        DGCase{"CcRunning", zqapi::DGS_OPTIMAL, 0, 0, 0, 0, true, false, {"OPTIMAL(cc)", "", ""}},
        DGCase{"CcError", zqapi::DGS_OPTIMAL, 0, 0, 0, 0, false, true, {"OPTIMAL(!)", "", ""}},
        DGCase{"CcRunningWithError", zqapi::DGS_OPTIMAL, 0, 0, 0, 0, true, true, {"OPTIMAL(cc!)", "", ""}},
        DGCase{"PartiallyDegraded",
               zqapi::DGS_PARTIALLY_DEGRADED,
               5,
               10,
               0,
               0,
               false,
               false,
               {"PARTIALLY_DEGRADED", "", ""}},
        DGCase{"RecoveryOwnTurn", zqapi::DGS_RECOVERY, 1, 4, 2, 2, false, false, {"RECOVERY", "", "in-progress"}},
        DGCase{"RecoveryWaiting", zqapi::DGS_RECOVERY, 1, 4, 2, 0, false, false, {"RECOVERY", "", "pending"}},
        DGCase{"InitQuarter", zqapi::DGS_INIT, 1, 4, 0, 0, false, false, {"INIT", "25.00%", "in-progress"}},
        DGCase{"InitWaiting", zqapi::DGS_INIT, 0, 4, 1, 0, false, false, {"INIT", "0.00%", "pending"}},
        DGCase{
            "ResyncWithCc", zqapi::DGS_RESYNC, 451, 1000, 3, 3, true, false, {"RESYNC(cc)", "45.10%", "in-progress"}},
        DGCase{"InitZeroEnd", zqapi::DGS_INIT, 0, 0, 0, 0, false, false, {"INIT", "0.00%", "in-progress"}},
        DGCase{"ResyncZeroEndNonZeroCur", zqapi::DGS_RESYNC, 9, 0, 0, 1, false, false, {"RESYNC", "0.00%", "pending"}},
        DGCase{"UnnamedValue", static_cast<zqapi::DriveGroupState>(77), 0, 0, 0, 0, false, true, {"77(!)", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
