/*
 * Tests the in-memory storage Model driven by a ManualClock. It covers PD, DG and VD creation and
 * deletion, RAID state changes when members are marked offline or bad, hot-spare takeover and
 * rebuild, background init, consistency checks, the event log, SED keys and saving and restoring
 * state. Time moves only when a test advances the clock and then calls model.advance(), which is
 * how background work makes progress. Most tests use the fixture's model over the eight demo
 * drives. Tests that need a clean model per case build their own clock and Model inside the loop.
 */
#include "daemon/model.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zqdaemon {
namespace {

// Millisecond epoch. Tests divide it by 1000 to compare with event and schedule epochs, which are
// in seconds.
constexpr int64_t k_start_ms = 1700000000000;  // 2023-11-14

// 1 GB/s per member at normal speed: a demo member (about 1.92 TB) needs ~1920 s.
ModelOptions SlowOptions() {
    ModelOptions o;
    o.sync_rate_bytes_per_s = 1e9;
    return o;
}

class ModelTest : public ::testing::Test {
protected:
    // clock is declared before model, so it is constructed first and can be handed to the Model.
    // Keep the two fields in that order.
    ModelTest() : clock(k_start_ms), model(DemoInventory(), clock, SlowOptions()) {}

    // Registers the first n demo NVMe namespaces as unrestricted PDs. Any per-device error fails
    // the test, and the assigned IDs come back in request order.
    std::vector<int> create_pds(int n) {
        std::vector<std::string> devs;
        for (int i = 0; i < n; ++i) {
            devs.push_back("/dev/nvme" + std::to_string(i) + "n1");
        }
        std::vector<int> ids;
        for (const auto& o : model.create_pds(devs, 0, false)) {
            EXPECT_TRUE(o.status.ok()) << o.status.message();
            ids.push_back(o.pd_id);
        }
        return ids;
    }

    // On failure this records a test failure and returns a default Dg, so the test goes on instead
    // of stopping.
    Dg create_dg(RaidMode mode, std::vector<uint32_t> ids, InitType init = InitType::force_clean) {
        auto dg = model.create_dg(mode, ids, init);
        EXPECT_TRUE(dg.has_value()) << dg.error().message();
        return dg.value_or(Dg{});
    }

    // The describe result is dereferenced unchecked, so call these only with existing IDs.
    PdState pd_state(int id) { return model.describe_pd(id)->pd.state; }
    DgState dg_state(int id) { return model.describe_dg(id)->state; }

    // For example, run_for_s(2000) advances the clock by 500 s four times, calling advance after
    // each step.
    void run_for_s(int64_t seconds) {
        // Several steps so that completions hand their remaining time on.
        for (int i = 0; i < 4; ++i) {
            clock.advance_ms(seconds * 250);
            model.advance();
        }
    }

    std::vector<uint64_t> event_types() {
        std::vector<uint64_t> types;
        // Zero filters and an empty type list return the whole log.
        for (const Event& e : model.list_events(0, 0, 0, {})) {
            types.push_back(e.event_type);
        }
        return types;
    }

    bool has_event(EventCode code) {
        auto types = event_types();
        return std::find(types.begin(), types.end(), static_cast<uint64_t>(code)) != types.end();
    }

    ManualClock clock;
    Model model;
};

TEST_F(ModelTest, PdCreateReportsEachDeviceOnItsOwn) {
    // The injected map makes the model report that status for the device instead of creating a PD
    // for it.
    std::map<std::string, Status> injected{{"/dev/nvme5n1", Status(13, "injected failure")}};
    // Requests in order: a namespace path, an NQN, a controller path with no namespace, an unknown
    // device, a repeat of the first, and an injected failure.
    auto out = model.create_pds({"/dev/nvme0n1", "nqn.2023-06.com.orvexsim:nvme:OVX2K0004101", "/dev/nvme2",
                                 "/dev/nvme9n1", "/dev/nvme0n1", "/dev/nvme5n1"},
                                0, false, injected);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].pd_id, 0);
    EXPECT_EQ(out[0].guid, "nqn.2023-06.com.orvexsim:nvme:OVX2K0004100");
    EXPECT_EQ(out[1].pd_id, 1);  // by NQN
    EXPECT_EQ(out[2].pd_id, 2);  // controller path names its only namespace
    EXPECT_EQ(out[2].guid, "nqn.2023-06.com.orvexsim:nvme:OVX2K0004102");
    EXPECT_EQ(out[3].status.code(), k_grpc_not_found);
    EXPECT_EQ(out[3].status.message(), "Device /dev/nvme9n1 not found");
    EXPECT_EQ(out[4].status.code(), k_grpc_already_exists);
    EXPECT_EQ(out[4].status.message(), "Device /dev/nvme0n1 is already PD0");
    EXPECT_EQ(out[5].status, Status(13, "injected failure"));
    for (const auto& o : out) {
        EXPECT_EQ(o.reqname.empty(), false);
    }
    // Failed requests take no ID, so the three successes hold 0, 1 and 2. The unknown nvme9n1
    // leaves drive 3 unbound.
    EXPECT_EQ(model.pd_ids(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pd_state(0), PdState::unconfigured_good);
    EXPECT_TRUE(model.drives()[0].binded);
    EXPECT_FALSE(model.drives()[3].binded);
}

TEST_F(ModelTest, PdCreateRestrictedSize) {
    struct Case {
        uint64_t size;
        int code;
    };
    // Below the minimum and above a demo drive's size are both refused. For 200 GB: 200e9 / 512 =
    // 390625000 sectors and 200e9 / 4096 = 48828125 usable blocks.
    const Case cases[] = {
        {k_min_restricted_size - 1, k_grpc_invalid_argument},
        {4ULL * 1000 * 1000 * 1000 * 1000, k_grpc_invalid_argument},
        {200ULL * 1000 * 1000 * 1000, 0},
    };
    int dev = 0;
    for (const Case& c : cases) {
        // Each case uses a fresh device, so an earlier success cannot turn the next case into
        // already_exists.
        auto out = model.create_pds({"/dev/nvme" + std::to_string(dev++) + "n1"}, c.size, false);
        EXPECT_EQ(out[0].status.code(), c.code) << c.size;
        if (c.code == 0) {
            auto pd = model.describe_pd(out[0].pd_id);
            EXPECT_EQ(pd->sector_num, c.size / 512);
            EXPECT_EQ(model.usable_blocks(pd->pd), c.size / 4096);
        }
    }
}

TEST_F(ModelTest, PdIdsAreLowestFreeAndDeleteIsRefusedInsideADg) {
    create_pds(4);
    // Deleting PD1 frees its ID, and recreating nvme1n1 takes the lowest free ID, 1, again.
    EXPECT_TRUE(model.delete_pds({1}).empty());
    auto out = model.create_pds({"/dev/nvme1n1"}, 0, false);
    EXPECT_EQ(out[0].pd_id, 1);
    create_dg(RaidMode::raid1, {0, 1});
    // Only failures come back, in request order: PD0 is in a DG (failed_precondition) and PD7 does
    // not exist. PD2 is deleted, which leaves 0, 1 and 3.
    auto failed = model.delete_pds({0, 2, 7});
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].id, 0u);
    EXPECT_EQ(failed[0].status.code(), k_grpc_failed_precondition);
    EXPECT_EQ(failed[1].id, 7u);
    EXPECT_EQ(failed[1].status.code(), k_grpc_not_found);
    EXPECT_EQ(model.pd_ids(), (std::vector<int>{0, 1, 3}));
}

TEST_F(ModelTest, DgCreateEnforcesRaidRules) {
    create_pds(8);
    struct Case {
        RaidMode mode;
        std::vector<uint32_t> ids;
        int code;
    };
    // Refused shapes: RAID0 of one; RAID1 of three; RAID10 of two, three or seven; RAID5 of two;
    // RAID6 of three; an unknown mode; a repeated PD; and an unknown PD, which alone gives
    // not_found.
    const Case cases[] = {
        {RaidMode::raid0, {0}, k_grpc_invalid_argument},
        {RaidMode::raid1, {0, 1, 2}, k_grpc_invalid_argument},
        {RaidMode::raid10, {0, 1}, k_grpc_invalid_argument},
        {RaidMode::raid10, {0, 1, 2}, k_grpc_invalid_argument},
        {RaidMode::raid10, {0, 1, 2, 3, 4, 5, 6}, k_grpc_invalid_argument},
        {RaidMode::raid5, {0, 1}, k_grpc_invalid_argument},
        {RaidMode::raid6, {0, 1, 2}, k_grpc_invalid_argument},
        {RaidMode::unknown, {0, 1, 2}, k_grpc_invalid_argument},
        {RaidMode::raid5, {0, 1, 1}, k_grpc_invalid_argument},
        {RaidMode::raid5, {0, 1, 20}, k_grpc_not_found},
    };
    for (const Case& c : cases) {
        auto dg = model.create_dg(c.mode, c.ids, InitType::force_clean);
        ASSERT_FALSE(dg.has_value());
        EXPECT_EQ(dg.error().code(), c.code) << dg.error().message();
    }
    // A refused creation leaves no DG behind and no PD changed.
    EXPECT_TRUE(model.dg_ids().empty());
    EXPECT_EQ(pd_state(0), PdState::unconfigured_good);
}

TEST_F(ModelTest, DgCapacityFollowsSmallestMemberAndDataDrives) {
    std::vector<std::string> devs = {"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1"};
    model.create_pds({devs[0], devs[1], devs[2]}, 0, false);
    model.create_pds({devs[3]}, 500ULL * 1000 * 1000 * 1000, false);  // restricted: the smallest
    Dg dg = create_dg(RaidMode::raid5, {0, 1, 2, 3});
    // Worked example: 500e9 / 4096 = 122070312 blocks, rounded down to a multiple of 256 gives
    // 122070272. RAID5 of four has three data drives, so block_num is 366210816.
    uint64_t member = (500ULL * 1000 * 1000 * 1000 / 4096) / 256 * 256;
    EXPECT_EQ(dg.member_blocks, member);
    EXPECT_EQ(dg.block_num, 3 * member);
    for (int id : {0, 1, 2, 3}) {
        EXPECT_EQ(pd_state(id), PdState::online);
        EXPECT_EQ(model.describe_pd(id)->pd.dg_id, 0);
    }
    // A PD already in a DG cannot join another, and the message names that PD and its DG.
    auto again = model.create_dg(RaidMode::raid1, {0, 4}, InitType::force_clean);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "PD0 already belongs to DG0");
}

// Capacity is the member size times the data drives of the mode; each case on a fresh
// model of the eight demo drives, all of one size.
TEST_F(ModelTest, DgCapacityCountsDataDrivesPerMode) {
    struct Case {
        RaidMode mode;
        uint32_t members;
        uint64_t data_drives;
    };
    // Data drives per mode: RAID0 uses all members, RAID1 one, RAID10 half, RAID5 one fewer than
    // the members, RAID6 two fewer.
    const Case cases[] = {
        {RaidMode::raid0, 3, 3},  {RaidMode::raid1, 2, 1}, {RaidMode::raid10, 4, 2},
        {RaidMode::raid10, 6, 3}, {RaidMode::raid5, 4, 3}, {RaidMode::raid6, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", static_cast<int>(c.mode), c.members));
        // A fresh clock and model per case restart PD and DG IDs at 0, so ids match the device
        // numbers.
        ManualClock own_clock(k_start_ms);
        Model m(DemoInventory(), own_clock, SlowOptions());
        std::vector<std::string> devs;
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < c.members; ++i) {
            devs.push_back(fmt::format("/dev/nvme{}n1", i));
            ids.push_back(i);
        }
        m.create_pds(devs, 0, false);
        auto dg = m.create_dg(c.mode, ids, InitType::force_clean);
        ASSERT_TRUE(dg.has_value()) << dg.error().message();
        EXPECT_GT(dg->member_blocks, 0u);
        EXPECT_EQ(dg->block_num, c.data_drives * dg->member_blocks);
    }
}

// RAID10 mirrors members in pairs, in member order (0 with 1, 2 with 3): one lost drive
// per pair degrades the group, both drives of one pair fail it.
TEST_F(ModelTest, Raid10FailsOnlyWhenAMirrorPairIsLost) {
    struct Case {
        std::vector<int> offline;
        DgState state;
    };
    // {0, 2} and {1, 2} lose one drive from each pair and only degrade. {0, 1} and {2, 3} lose a
    // whole pair.
    const Case cases[] = {
        {{}, DgState::optimal},      {{0}, DgState::degraded},  {{3}, DgState::degraded},  {{0, 2}, DgState::degraded},
        {{1, 2}, DgState::degraded}, {{0, 1}, DgState::failed}, {{2, 3}, DgState::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.offline));
        ManualClock own_clock(k_start_ms);
        Model m(DemoInventory(), own_clock, SlowOptions());
        m.create_pds({"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1"}, 0, false);
        ASSERT_TRUE(m.create_dg(RaidMode::raid10, {0, 1, 2, 3}, InitType::force_clean).has_value());
        for (int id : c.offline) {
            // The edit itself recomputes the DG state; no clock advance is needed.
            ASSERT_TRUE(m.edit_pd(id, "marker", "offline").ok());
        }
        EXPECT_EQ(m.describe_dg(0)->state, c.state);
    }
}

TEST_F(ModelTest, DgIdsRunOut) {
    create_pds(8);
    for (uint32_t i = 0; i < 4; ++i) {
        create_dg(RaidMode::raid1, {2 * i, 2 * i + 1});
    }
    // nvme7n1 is already PD7, so this is refused.
    auto out = model.create_pds({"/dev/nvme7n1"}, 0, false);
    EXPECT_EQ(out[0].status.code(), k_grpc_already_exists);
    EXPECT_EQ(model.dg_ids(), (std::vector<int>{0, 1, 2, 3}));
    // Deleting DG1 frees its ID and PDs 2 and 3, which then form a new DG, so the count stays at
    // four.
    EXPECT_TRUE(model.delete_dgs({1}).empty());
    create_dg(RaidMode::raid1, {2, 3});
    EXPECT_EQ(model.dg_ids().size(), 4u);
}

TEST_F(ModelTest, BackgroundInitProgressesToOptimal) {
    create_pds(3);
    // A background-init DG starts in init state, names itself as the running task, and syncs from
    // block 0 up to member_blocks.
    Dg dg = create_dg(RaidMode::raid5, {0, 1, 2}, InitType::background);
    auto v = model.describe_dg(dg.id);
    EXPECT_EQ(v->state, DgState::init);
    EXPECT_EQ(v->rebuilding_dg_id, dg.id);
    EXPECT_EQ(v->sync_end_pos, dg.member_blocks);
    EXPECT_EQ(v->dg.sync_pos, 0u);

    // Worked example: 100 s at 1e9 B/s is 100e9 bytes, about 24414062 blocks of 4096, checked
    // within 2 blocks.
    clock.advance_ms(100 * 1000);  // 100 GB of ~1.92 TB
    model.advance();
    v = model.describe_dg(dg.id);
    EXPECT_EQ(v->state, DgState::init);
    EXPECT_NEAR(static_cast<double>(v->dg.sync_pos), 100e9 / 4096, 2);

    // 2000 s passes the roughly 1920 s one member needs. Completion clears rebuilding_dg_id to -1
    // and logs dg_init_completed.
    run_for_s(2000);
    v = model.describe_dg(dg.id);
    EXPECT_EQ(v->state, DgState::optimal);
    EXPECT_EQ(v->rebuilding_dg_id, -1);
    EXPECT_TRUE(has_event(EventCode::dg_init_completed));
}

TEST_F(ModelTest, OnlyOneBackgroundTaskRunsAtATime) {
    create_pds(6);
    create_dg(RaidMode::raid5, {0, 1, 2}, InitType::background);
    // Foreground init queues behind the running background init, so DG1 does not move and points
    // at DG0 as the running task.
    create_dg(RaidMode::raid5, {3, 4, 5}, InitType::foreground);
    clock.advance_ms(10 * 1000);
    model.advance();
    EXPECT_GT(model.describe_dg(0)->dg.sync_pos, 0u);
    EXPECT_EQ(model.describe_dg(1)->dg.sync_pos, 0u);
    EXPECT_EQ(model.describe_dg(1)->rebuilding_dg_id, 0);  // DG1 is pending
    // 5000 s covers both inits one after the other, at roughly 1920 s each.
    run_for_s(5000);
    EXPECT_EQ(dg_state(0), DgState::optimal);
    EXPECT_EQ(dg_state(1), DgState::optimal);
}

TEST_F(ModelTest, VdCreateAccountsFreeSpace) {
    create_pds(3);
    Dg dg = create_dg(RaidMode::raid5, {0, 1, 2});
    // 1000 bytes round up to one 4096-byte block. The next VD starts right after it, at block 1.
    auto vd0 = model.create_vd(0, 1000, false);
    ASSERT_TRUE(vd0.has_value());
    EXPECT_EQ(vd0->block_num, 1u);  // rounded up to a block
    EXPECT_EQ(vd0->dev_path, "/dev/zvd0n1");
    auto vd1 = model.create_vd(0, 10ULL * 1000 * 1000 * 1000, false);
    ASSERT_TRUE(vd1.has_value());
    EXPECT_EQ(vd1->dev_path, "/dev/zvd0n2");
    EXPECT_EQ(vd1->block_offset, 1u);

    // The full DG size no longer fits beside the two VDs, a size of 0 without the fill flag is
    // invalid, and DG3 does not exist.
    auto too_big = model.create_vd(0, dg.block_num * 4096, false);
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().code(), k_grpc_resource_exhausted);
    auto zero = model.create_vd(0, 0, false);
    EXPECT_EQ(zero.error().code(), k_grpc_invalid_argument);
    EXPECT_EQ(model.create_vd(3, 0, true).error().code(), k_grpc_not_found);

    // The true flag takes all remaining space, so a second fill request finds nothing left.
    auto rest = model.create_vd(0, 0, true);
    ASSERT_TRUE(rest.has_value());
    auto v = model.describe_dg(0);
    EXPECT_EQ(v->free_blocks, 0u);
    EXPECT_EQ(v->used_blocks, dg.block_num);
    EXPECT_EQ(model.create_vd(0, 0, true).error().code(), k_grpc_resource_exhausted);

    // A freed gap is reused, and the lowest free VD ID with it.
    auto failed = model.delete_vds(0, {0}, false);
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->empty());
    // The one-block gap left by VD0 at offset 0 takes the new VD, and the freed ID 0 goes with it.
    auto again = model.create_vd(0, 4096, false);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, 0);
    EXPECT_EQ(again->block_offset, 0u);
    EXPECT_EQ(*model.vd_ids(0), (std::vector<int>{0, 1, 2}));
}

TEST_F(ModelTest, DeletesInTheRightOrder) {
    create_pds(3);
    create_dg(RaidMode::raid5, {0, 1, 2});
    ASSERT_TRUE(model.create_vd(0, 0, true).has_value());
    // A DG with a VD is refused. Of VDs 0 and 5 only the unknown 5 fails. After that the DG goes,
    // its members return to unconfigured_good, and they can be deleted.
    auto dg_refused = model.delete_dgs({0});
    ASSERT_EQ(dg_refused.size(), 1u);
    EXPECT_EQ(dg_refused[0].status.code(), k_grpc_failed_precondition);
    auto vd_failed = model.delete_vds(0, {0, 5}, false);
    ASSERT_EQ(vd_failed->size(), 1u);
    EXPECT_EQ((*vd_failed)[0].id, 5u);
    EXPECT_EQ((*vd_failed)[0].status.code(), k_grpc_not_found);
    EXPECT_TRUE(model.delete_dgs({0}).empty());
    EXPECT_EQ(pd_state(0), PdState::unconfigured_good);
    EXPECT_TRUE(model.delete_pds({0, 1, 2}).empty());
    EXPECT_TRUE(model.pd_ids().empty());
}

TEST_F(ModelTest, FailedMemberIsRebuiltOntoTheHotSpare) {
    create_pds(4);
    create_dg(RaidMode::raid5, {0, 1, 2});
    ASSERT_TRUE(model.edit_pd(3, "hotspare", "global").ok());
    EXPECT_EQ(model.describe_pd(3)->hotspare_text, "global");

    // Marking a member bad swaps in the spare at once. The spare takes the member's slot (index
    // 1), becomes rebuild, stops being a spare and puts the DG in recovery, while the bad drive
    // leaves the DG.
    ASSERT_TRUE(model.edit_pd(1, "marker", "bad").ok());
    auto spare = model.describe_pd(3);
    EXPECT_EQ(spare->pd.state, PdState::rebuild);
    EXPECT_EQ(spare->pd.dg_id, 0);
    EXPECT_EQ(spare->hotspare_text, "");
    EXPECT_EQ(spare->dg_state, DgState::recovery);
    EXPECT_EQ(spare->rebuilding_dg_id, 0);
    EXPECT_EQ(pd_state(1), PdState::unconfigured_bad);
    EXPECT_EQ(model.describe_pd(1)->pd.dg_id, -1);
    EXPECT_EQ(model.describe_dg(0)->dg.members, (std::vector<int>{0, 3, 2}));

    // 60 s at 1 GB/s covers 60e9 bytes, only part of the roughly 1.92 TB member.
    clock.advance_ms(60 * 1000);
    model.advance();
    spare = model.describe_pd(3);
    EXPECT_GT(spare->pd.rebuild_pos, 0u);
    EXPECT_LT(spare->pd.rebuild_pos, spare->rebuild_end_pos);

    run_for_s(3000);
    EXPECT_EQ(pd_state(3), PdState::online);
    EXPECT_EQ(dg_state(0), DgState::optimal);
    EXPECT_TRUE(has_event(EventCode::pd_rebuild_completed));
    // The failed drive left the DG and can go.
    EXPECT_TRUE(model.delete_pds({1}).empty());
}

// The administrator's walk: a RAID5 of four with two VDs and a fifth PD standing by
// (for this DG or for all); a member taken offline or marked bad is replaced by the
// spare, which is rebuilt until the DG is OPTIMAL; then everything can be deleted.
TEST_F(ModelTest, SpareTakesOverALostMemberOfAGroupWithVolumes) {
    struct Case {
        const char* spare;
        const char* marker;
        PdState replaced;
    };
    // A dedicated ("0") or global spare, and an offline or bad marker. The replaced drive ends up
    // unconfigured_good or unconfigured_bad to match.
    for (const Case& c :
         {Case{"0", "offline", PdState::unconfigured_good}, Case{"global", "offline", PdState::unconfigured_good},
          Case{"0", "bad", PdState::unconfigured_bad}}) {
        SCOPED_TRACE(std::string(c.spare) + " " + c.marker);
        ManualClock walk_clock(k_start_ms);
        Model m(DemoInventory(), walk_clock, SlowOptions());
        auto outcomes =
            m.create_pds({"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1", "/dev/nvme4n1"}, 0, false);
        ASSERT_EQ(outcomes.size(), 5u);
        ASSERT_TRUE(m.create_dg(RaidMode::raid5, {0, 1, 2, 3}, InitType::force_clean).has_value());
        // A 1 TiB VD plus a fill-the-rest VD leave the DG with no free space while it rebuilds.
        ASSERT_TRUE(m.create_vd(0, 1ULL << 40, false).has_value());
        ASSERT_TRUE(m.create_vd(0, 0, true).has_value());
        ASSERT_TRUE(m.edit_pd(4, "hotspare", c.spare).ok());

        ASSERT_TRUE(m.edit_pd(2, "marker", c.marker).ok());
        EXPECT_EQ(m.describe_dg(0)->state, DgState::recovery);
        EXPECT_EQ(m.describe_dg(0)->dg.members, (std::vector<int>{0, 1, 4, 3}));
        EXPECT_EQ(m.describe_pd(4)->pd.state, PdState::rebuild);
        EXPECT_EQ(m.describe_pd(2)->pd.state, c.replaced);
        EXPECT_EQ(m.describe_pd(2)->pd.dg_id, -1);
        // At most eight steps of 1000 s, stopping as soon as the DG is optimal.
        for (int i = 0; i < 8 && m.describe_dg(0)->state != DgState::optimal; ++i) {
            walk_clock.advance_ms(1000 * 1000);
            m.advance();
        }
        EXPECT_EQ(m.describe_dg(0)->state, DgState::optimal);
        EXPECT_EQ(m.describe_pd(4)->pd.state, PdState::online);
        EXPECT_FALSE(m.describe_pd(4)->pd.is_spare());
        EXPECT_EQ(m.list_vds({0}, {}, false).size(), 2u);

        // Deletion order matters: VDs first (here 1 then 0), then the DG, then its PDs.
        auto vds = m.delete_vds(0, {1, 0}, false);
        ASSERT_TRUE(vds.has_value());
        EXPECT_TRUE(vds->empty());
        EXPECT_TRUE(m.delete_dgs({0}).empty());
        EXPECT_TRUE(m.delete_pds({0, 1, 2, 3, 4}).empty());
    }
}

TEST_F(ModelTest, DegradedDgWaitsForASpare) {
    create_pds(4);
    create_dg(RaidMode::raid1, {0, 1});
    ASSERT_TRUE(model.edit_pd(0, "marker", "offline").ok());
    // With no spare yet, a RAID1 missing one member stays degraded.
    EXPECT_EQ(dg_state(0), DgState::degraded);
    // A dedicated spare for the degraded DG takes over at once.
    ASSERT_TRUE(model.edit_pd(2, "hotspare", "0").ok());
    EXPECT_EQ(pd_state(2), PdState::rebuild);
    EXPECT_EQ(pd_state(0), PdState::unconfigured_good);
    EXPECT_EQ(dg_state(0), DgState::recovery);
}

TEST_F(ModelTest, StateOfDgFollowsLostMembers) {
    create_pds(8);
    create_dg(RaidMode::raid6, {0, 1, 2, 3});
    create_dg(RaidMode::raid0, {4, 5});
    create_dg(RaidMode::raid1, {6, 7});
    ASSERT_TRUE(model.edit_pd(0, "marker", "offline").ok());
    // RAID6 of four: one lost member is partially degraded, two are degraded, three fail the
    // group. forced_online then shows the DG as optimal.
    EXPECT_EQ(dg_state(0), DgState::partially_degraded);
    ASSERT_TRUE(model.edit_pd(1, "marker", "bad").ok());
    EXPECT_EQ(dg_state(0), DgState::degraded);
    ASSERT_TRUE(model.edit_pd(2, "marker", "offline").ok());
    EXPECT_EQ(dg_state(0), DgState::failed);
    ASSERT_TRUE(model.edit_dg(0, "marker", "forced_online").ok());
    EXPECT_EQ(dg_state(0), DgState::optimal);

    // RAID0 has no redundancy, so one bad member fails the group. For RAID1, marking the offline
    // member online restores optimal.
    ASSERT_TRUE(model.edit_pd(4, "marker", "bad").ok());
    EXPECT_EQ(dg_state(1), DgState::failed);
    ASSERT_TRUE(model.edit_pd(6, "marker", "offline").ok());
    EXPECT_EQ(dg_state(2), DgState::degraded);
    ASSERT_TRUE(model.edit_pd(6, "marker", "online").ok());
    EXPECT_EQ(dg_state(2), DgState::optimal);
}

// Each attribute the edit command offers shows in the DG's attributes; anything
// else is refused with a code the tool passes on.
TEST_F(ModelTest, DgEditSetsAttributesAndRefusesTheRest) {
    create_pds(2);
    create_dg(RaidMode::raid1, {0, 1});
    struct Accepted {
        const char* attr;
        const char* val;
        const char* shown;
    };
    // locating start and stop show as true and false; the other values show as given.
    for (const Accepted& c : {Accepted{"rebuild_speed", "high", "high"}, Accepted{"rebuild_speed", "low", "low"},
                              Accepted{"locating", "start", "true"}, Accepted{"locating", "stop", "false"},
                              Accepted{"rescue_mode", "on", "on"}}) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.val);
        ASSERT_TRUE(model.edit_dg(0, c.attr, c.val).ok());
        EXPECT_EQ(model.describe_dg(0)->attrs.at(c.attr), c.shown);
    }
    // Locating a DG does not set the locating flag of its member PDs.
    EXPECT_FALSE(model.describe_pd(0)->pd.locating);
    struct Refused {
        int dg_id;
        const char* attr;
        const char* val;
        int code;
    };
    // Unknown DG IDs, including -1, give not_found. Values are case-sensitive. offline is not a DG
    // marker, and forced_online on a DG that has not failed is failed_precondition.
    for (const Refused& c :
         {Refused{3, "locating", "start", k_grpc_not_found}, Refused{-1, "locating", "start", k_grpc_not_found},
          Refused{0, "rebuild_speed", "HIGH", k_grpc_invalid_argument},
          Refused{0, "colour", "red", k_grpc_invalid_argument},
          Refused{0, "marker", "offline", k_grpc_invalid_argument},
          Refused{0, "marker", "forced_online", k_grpc_failed_precondition}}) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.val);
        EXPECT_EQ(model.edit_dg(c.dg_id, c.attr, c.val).code(), c.code);
    }
    // The refusals left the last accepted value in place.
    EXPECT_EQ(model.describe_dg(0)->attrs.at("rebuild_speed"), "low");
}

TEST_F(ModelTest, PdEditRefusals) {
    create_pds(3);
    create_dg(RaidMode::raid1, {0, 1});
    struct Case {
        int pd;
        std::string attr, val;
        int code;
    };
    // Refused: offline for a PD in no DG; online or good for a healthy member; a wrong-case
    // marker; a member as hot spare; a spare for missing DG3; a non-numeric DG; locating other
    // than start or stop; an unknown attribute; an unknown PD.
    const Case cases[] = {
        {2, "marker", "offline", k_grpc_failed_precondition},  {0, "marker", "online", k_grpc_failed_precondition},
        {0, "marker", "good", k_grpc_failed_precondition},     {0, "marker", "Offline", k_grpc_invalid_argument},
        {0, "hotspare", "global", k_grpc_failed_precondition}, {2, "hotspare", "3", k_grpc_not_found},
        {2, "hotspare", "x", k_grpc_invalid_argument},         {2, "locating", "on", k_grpc_invalid_argument},
        {2, "colour", "red", k_grpc_invalid_argument},         {9, "locating", "start", k_grpc_not_found},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.edit_pd(c.pd, c.attr, c.val).code(), c.code) << c.attr << " " << c.val;
    }
    ASSERT_TRUE(model.edit_pd(2, "locating", "start").ok());
    EXPECT_TRUE(model.describe_pd(2)->pd.locating);
    ASSERT_TRUE(model.edit_pd(2, "marker", "bad").ok());
    EXPECT_EQ(pd_state(2), PdState::unconfigured_bad);
    ASSERT_TRUE(model.edit_pd(2, "marker", "good").ok());
    EXPECT_EQ(pd_state(2), PdState::unconfigured_good);
    ASSERT_TRUE(model.edit_pd(2, "hotspare", "0").ok());
    // A dedicated spare shows as DG plus the ID, while a global one shows as "global".
    EXPECT_EQ(model.describe_pd(2)->hotspare_text, "DG0");
    // A PD reserved as a spare cannot join a new DG.
    auto used = model.create_dg(RaidMode::raid1, {2, 0}, InitType::force_clean);
    EXPECT_EQ(used.error().code(), k_grpc_failed_precondition);
}

TEST_F(ModelTest, ReplaceStartsARebuild) {
    create_pds(3);
    create_dg(RaidMode::raid1, {0, 1});
    // The PD to replace must be a DG member, the device must exist, and it must not already be a
    // member.
    EXPECT_EQ(model.replace_pd(2, "/dev/nvme5n1").code(), k_grpc_failed_precondition);  // in no DG
    EXPECT_EQ(model.replace_pd(0, "/dev/nvme9n1").code(), k_grpc_not_found);
    EXPECT_EQ(model.replace_pd(0, "/dev/nvme1n1").code(), k_grpc_failed_precondition);  // PD1 is a member
    ASSERT_TRUE(model.replace_pd(0, "/dev/nvme5n1").ok());
    // list_pds(0, ...) lists DG0's members. The new device took PD3, the lowest free ID, and is
    // rebuilding in PD0's place.
    auto pds = model.list_pds(0, false);
    ASSERT_EQ(pds->size(), 2u);
    EXPECT_EQ((*pds)[1].pd.id, 3);  // the new drive became PD3
    EXPECT_EQ((*pds)[1].pd.state, PdState::rebuild);
    EXPECT_EQ(pd_state(0), PdState::unconfigured_good);
    // The other member cannot go while the first is rebuilt.
    EXPECT_EQ(model.replace_pd(1, "/dev/nvme2n1").code(), k_grpc_failed_precondition);
    run_for_s(3000);
    EXPECT_EQ(dg_state(0), DgState::optimal);
    // An existing unused PD can also serve as the replacement.
    ASSERT_TRUE(model.replace_pd(1, "/dev/nvme2n1").ok());  // an existing unused PD
    EXPECT_EQ(pd_state(2), PdState::rebuild);
}

TEST_F(ModelTest, ManualConsistencyCheckRunsDgByDg) {
    create_pds(5);
    create_dg(RaidMode::raid5, {0, 1, 2});
    create_dg(RaidMode::raid0, {3, 4});
    // RAID0 cannot be checked, DG3 does not exist, and stop with nothing running is refused.
    EXPECT_EQ(model.cc_start({1}, 0).code(), k_grpc_failed_precondition);  // RAID0
    EXPECT_EQ(model.cc_start({3}, 0).code(), k_grpc_not_found);
    EXPECT_EQ(model.cc_stop().code(), k_grpc_failed_precondition);
    // An empty list checks every eligible DG, here only DG0 because DG1 is RAID0. Policy 2 is
    // auto_fix, and a second start while running is refused.
    ASSERT_TRUE(model.cc_start({}, 2).ok());
    EXPECT_EQ(model.cc_start({}, 0).code(), k_grpc_failed_precondition);
    auto d = model.cc_describe();
    ASSERT_TRUE(d.task.has_value());
    EXPECT_TRUE(d.task->running);
    EXPECT_EQ(d.task->policy, CcPolicy::auto_fix);
    ASSERT_EQ(d.task->sub_tasks.size(), 1u);
    EXPECT_EQ(d.task->sub_tasks[0].dg_id, 0u);
    clock.advance_ms(50 * 1000);
    model.advance();
    EXPECT_TRUE(model.describe_dg(0)->cc_running);
    EXPECT_GT(model.cc_describe().task->sub_tasks[0].cur_pos, 0u);
    run_for_s(3000);
    d = model.cc_describe();
    EXPECT_FALSE(d.task->running);
    // A finished sub-task records an end time and is not marked aborted.
    EXPECT_GT(d.task->sub_tasks[0].end_epoch, 0);
    EXPECT_FALSE(d.task->sub_tasks[0].aborted);

    // A run stopped early stays in the description with its sub-task marked aborted.
    ASSERT_TRUE(model.cc_start({0}, 0).ok());
    ASSERT_TRUE(model.cc_stop().ok());
    d = model.cc_describe();
    EXPECT_FALSE(d.task->running);
    EXPECT_TRUE(d.task->sub_tasks[0].aborted);
}

TEST_F(ModelTest, ConsistencyCheckSchedule) {
    const auto now = static_cast<uint64_t>(k_start_ms / 1000);
    // Mode 3 refuses a base of 0, and mode 9 is refused.
    EXPECT_EQ(model.cc_set_schedule(3, 0).code(), k_grpc_invalid_argument);
    EXPECT_EQ(model.cc_set_schedule(9, now).code(), k_grpc_invalid_argument);
    // Worked example: a daily base one hour in the past gives next = now - 3600 + 86400, that is,
    // 23 hours ahead.
    ASSERT_TRUE(model.cc_set_schedule(3, now - 3600).ok());  // daily, an hour ago
    auto d = model.cc_describe();
    EXPECT_EQ(d.mode, CcMode::daily);
    EXPECT_EQ(d.base_epoch, static_cast<int64_t>(now - 3600));
    EXPECT_EQ(d.next_epoch, static_cast<int64_t>(now - 3600 + 86400));
    // Mode 0 turns the schedule off and clears next_epoch.
    ASSERT_TRUE(model.cc_set_schedule(0, 0).ok());
    EXPECT_EQ(model.cc_describe().next_epoch, 0);
    EXPECT_EQ(model.cc_set_policy(0).code(), k_grpc_invalid_argument);
    ASSERT_TRUE(model.cc_set_policy(2).ok());
    // DG 4 is refused while 0 and 2 pass although no DG exists. Repeats are dropped, keeping
    // first-seen order.
    EXPECT_EQ(model.cc_set_excluded({4}).code(), k_grpc_invalid_argument);
    ASSERT_TRUE(model.cc_set_excluded({2, 0, 2}).ok());
    EXPECT_EQ(model.cc_describe().excluded, (std::vector<uint32_t>{2, 0}));
}

TEST_F(ModelTest, ScheduledCheckStartsWhenDue) {
    create_pds(3);
    create_dg(RaidMode::raid5, {0, 1, 2});
    const auto now = static_cast<uint64_t>(k_start_ms / 1000);
    ASSERT_TRUE(model.cc_set_schedule(2, now + 10).ok());  // hourly from 10 s ahead
    // At 5 s the start time (now + 10) is not yet due. At 11 s it is, so a non-manual task starts
    // and next_epoch moves one hour on.
    clock.advance_ms(5000);
    model.advance();
    EXPECT_FALSE(model.cc_describe().task.has_value());
    clock.advance_ms(6000);
    model.advance();
    auto d = model.cc_describe();
    ASSERT_TRUE(d.task.has_value());
    EXPECT_FALSE(d.task->manual);
    EXPECT_EQ(d.next_epoch, static_cast<int64_t>(now + 10 + 3600));
}

TEST_F(ModelTest, EventsFilterAndPrune) {
    create_pds(1);  // one event at t0
    clock.advance_ms(10 * 1000);
    ASSERT_TRUE(model.edit_pd(0, "marker", "bad").ok());  // WARNING state change at t0+10
    const auto t0 = static_cast<uint64_t>(k_start_ms / 1000);
    EXPECT_EQ(model.list_events(0, 0, 0, {}).size(), 2u);
    // The window from t0 + 5 to t0 + 20 holds only the edit's event, and the third argument of 20
    // selects only the warning.
    EXPECT_EQ(model.list_events(t0 + 5, t0 + 20, 0, {}).size(), 1u);
    auto warn = model.list_events(0, 0, 20, {});
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0].event_type, static_cast<uint64_t>(EventCode::pd_state_changed));
    EXPECT_EQ(warn[0].keys.at("new_state"), "UNCONFIGURED_BAD");
    // A type filter keeps only events of the listed codes.
    EXPECT_EQ(model.list_events(0, 0, 0, {static_cast<uint64_t>(EventCode::pd_created)}).size(), 1u);

    // -2 is an invalid second argument. With -1, the event before t0 + 1 goes and the later one
    // stays, while (0, 0) empties the log.
    EXPECT_EQ(model.delete_events(0, -2).code(), k_grpc_invalid_argument);
    ASSERT_TRUE(model.delete_events(static_cast<int64_t>(t0 + 1), -1).ok());
    EXPECT_EQ(model.list_events(0, 0, 0, {}).size(), 1u);
    ASSERT_TRUE(model.delete_events(0, 0).ok());
    EXPECT_TRUE(model.list_events(0, 0, 0, {}).empty());
}

// The benchmark's history: every catalogue type, every severity the daemon uses,
// each message's placeholders filled, times after the logged events and never ahead.
TEST_F(ModelTest, SeededEventsLookLikeALongHistory) {
    create_pds(1);
    // Seeded history must not predate this real event, which was logged an hour before seeding.
    const uint64_t logged_at = model.list_events(0, 0, 0, {}).back().epoch;
    clock.advance_ms(3600 * 1000);
    model.seed_events(10000);
    const auto events = model.list_events(0, 0, 0, {});
    // 10000 seeded events plus the one real event. The checks below need consecutive IDs, epochs
    // that never go backwards and never pass now, and keys that exactly fill the message's ${...}
    // placeholders.
    ASSERT_EQ(events.size(), 10001u);
    std::set<uint64_t> types;
    std::set<Severity> severities;
    for (size_t i = 1; i < events.size(); ++i) {
        const Event& e = events[i];
        EXPECT_EQ(e.id, events[i - 1].id + 1);
        EXPECT_GE(e.epoch, std::max(events[i - 1].epoch, logged_at));
        EXPECT_LE(e.epoch, static_cast<uint64_t>(clock.now_ms() / 1000));
        types.insert(e.event_type);
        severities.insert(e.severity);
        const auto& catalog = EventCatalog();
        auto entry = std::find_if(catalog.begin(), catalog.end(),
                                  [&](const CatalogEntry& c) { return static_cast<uint64_t>(c.code) == e.event_type; });
        ASSERT_NE(entry, catalog.end()) << e.event_type;
        for (const auto& [key, value] : e.keys) {
            EXPECT_NE(std::string(entry->message).find("${" + key + "}"), std::string::npos) << key;
            EXPECT_FALSE(value.empty()) << key;
        }
        EXPECT_EQ(std::string(entry->message).find("${", 0) == std::string::npos, e.keys.empty()) << entry->name;
        if (e.keys.count("new_state")) {
            EXPECT_NE(e.keys.at("old_state"), e.keys.at("new_state"));
        }
    }
    EXPECT_EQ(types.size(), EventCatalog().size());
    EXPECT_EQ(severities, (std::set<Severity>{Severity::info, Severity::warn, Severity::error, Severity::critical}));
    // The newest seeded event is stamped with the current time.
    EXPECT_EQ(model.list_events(0, 0, 0, {}).back().epoch, static_cast<uint64_t>(clock.now_ms() / 1000));

    // The same count gives the same history.
    ManualClock other_clock(clock.now_ms());
    Model other(DemoInventory(), other_clock);
    other.seed_events(10000);
    const auto again = other.list_events(0, 0, 0, {});
    ASSERT_EQ(again.size(), 10000u);
    EXPECT_EQ(again[42].event_type, events[43].event_type);
    EXPECT_EQ(again[42].keys, events[43].keys);
}

TEST_F(ModelTest, SedKeysNeverLeaveAsText) {
    // A GUID like "bad.x" is refused, while nqn. and naa. GUIDs are accepted and listed in sorted
    // order.
    EXPECT_EQ(model.sed_add({{"bad.x", {{0, "k"}}}}).code(), k_grpc_invalid_argument);
    ASSERT_TRUE(model.sed_add({{"nqn.b", {{0, "secret-1"}}}, {"naa.a", {{0, "secret-2"}}}}).ok());
    EXPECT_EQ(model.sed_guids(), (std::vector<std::string>{"naa.a", "nqn.b"}));
    // No event key may carry the key text.
    for (const Event& e : model.list_events(0, 0, 0, {})) {
        for (const auto& [k, v] : e.keys) {
            EXPECT_EQ(v.find("secret"), std::string::npos);
        }
    }
    EXPECT_EQ(model.sed_delete(0, "nqn.zzz").code(), k_grpc_not_found);
    ASSERT_TRUE(model.sed_delete(0, "nqn.b").ok());
    // Mode 1 with an empty GUID removes the remaining key.
    ASSERT_TRUE(model.sed_delete(1, "").ok());
    EXPECT_TRUE(model.sed_guids().empty());
}

TEST_F(ModelTest, LoadedStateResumesWork) {
    create_pds(3);
    create_dg(RaidMode::raid5, {0, 1, 2}, InitType::background);
    clock.advance_ms(100 * 1000);
    model.advance();
    // A new Model loaded from the snapshot resumes the init at the same sync position, with the
    // task still running.
    ModelState saved = model.state();
    Model restarted(DemoInventory(), clock, SlowOptions());
    restarted.load_state(saved);
    auto v = restarted.describe_dg(0);
    EXPECT_EQ(v->state, DgState::init);
    EXPECT_EQ(v->dg.sync_pos, model.describe_dg(0)->dg.sync_pos);
    EXPECT_EQ(v->rebuilding_dg_id, 0);

    // A drive gone from the host shows as missing.
    auto inv = DemoInventory();
    // Removing the second drive (nvme1n1) from the inventory leaves PD1 missing and its RAID5
    // degraded.
    inv.erase(inv.begin() + 1);
    Model fewer(inv, clock, SlowOptions());
    fewer.load_state(saved);
    EXPECT_EQ(fewer.describe_pd(1)->pd.state, PdState::missing);
    EXPECT_EQ(fewer.describe_dg(0)->state, DgState::degraded);
}

}  // namespace
}  // namespace zqdaemon
