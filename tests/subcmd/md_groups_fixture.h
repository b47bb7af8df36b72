/*
 * Builds a fake host holding three MD drive groups and points a CmdHarness at it, all in the
 * constructor, so a test only has to construct MDGroups before running commands. AddGroup,
 * AddMember and AddVD fill one config protobuf, which is serialized to the bookkeeping path once
 * every group is in it. The sysfs arrays are added to the host afterwards and are tied to the VDs
 * only by their UUIDs. host() hands the tree to tests for further checks or additions.
 */
#pragma once
// MD drive groups on a fake host for the drive-group and virtual-drive command tests:
// the bookkeeping file, the NVMe namespaces of the members, sysfs arrays and a fake
// mdadm, wired into a CmdHarness through ZORQA_HOST_ROOT and PATH.
//
//   DG 4 "raid5", PDs 32-34: VD 0 on md127 (clean), VD 1 on md126 (one member
//        faulty, degraded 1)                                  -> group DEGRADED
//   DG 5 "raid1", PDs 40-41: VD 2 on md125, rebuilding 3725 of 10000 -> REBUILD
//   DG 6 "raid0", PD 50 (not on the host): VD 0 without a by-id link, VD 1 on
//        md124 (degraded 2)                                   -> group OFFLINE

#include <string>

#include "internal/mdutil/mdutil.h"
#include "tests/mdutil/fake_host.h"
#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {

// Each UUID ties one VD of the config to the array carrying the same UUID; k_uuid_unlinked is
// given to no array.
inline constexpr const char* k_uuid_clean = "11111111:11111111:11111111:11111111";
inline constexpr const char* k_uuid_degraded = "22222222:22222222:22222222:22222222";
inline constexpr const char* k_uuid_rebuild = "33333333:33333333:33333333:33333333";
inline constexpr const char* k_uuid_unlinked = "44444444:44444444:44444444:44444444";
inline constexpr const char* k_uuid_degraded2 = "55555555:55555555:55555555:55555555";

class MDGroups {
public:
    // Has to be given the harness before it runs any command, since only the environment set here
    // leads the command to this host.
    explicit MDGroups(CmdHarness& h) {
        h.env["ZORQA_HOST_ROOT"] = m_host.root().string();
        h.env["PATH"] = (m_host.root() / "bin").string();

        zqapi::MDConfig config;
        // The raid5 group's two VDs sit on arrays over partitions 1 and 2 of the same three
        // namespaces.
        auto& dg4 = AddGroup(config, 4, "raid5", 3000000000000ULL);
        AddMember(dg4, 32, "nvme1n1", "nqn.md.a");
        AddMember(dg4, 33, "nvme2n1", "nqn.md.b");
        AddMember(dg4, 34, "nvme3n1", "nqn.md.c");
        AddVD(dg4, 0, k_uuid_clean, 1000000000000ULL);
        AddVD(dg4, 1, k_uuid_degraded, 2000000000000ULL);
        auto& dg5 = AddGroup(config, 5, "raid1", 500000000000ULL);
        AddMember(dg5, 40, "nvme4n1", "nqn.md.d");
        AddMember(dg5, 41, "nvme5n1", "nqn.md.e");
        AddVD(dg5, 2, k_uuid_rebuild, 500000000000ULL);
        // PD 50 is written straight into the map without AddMember, so no namespace on the host
        // carries its NQN.
        auto& dg6 = AddGroup(config, 6, "raid0", 4000);
        (*dg6.mutable_pds())[50] = "nqn.md.gone";
        AddVD(dg6, 0, k_uuid_unlinked, 1000);
        AddVD(dg6, 1, k_uuid_degraded2, 3000);
        // Written once after every group is in the config; a later change to config would not
        // reach the host.
        m_host.write(mdutil::k_md_config_path, config.SerializeAsString());

        // Builds a member with "none" as its last field, the value every member here uses except
        // the rebuilding spare.
        auto member = [](int slot, const std::string& name, const std::string& state) {
            return mdutil_test::FakeMember{slot, name, state, std::string("none")};
        };
        mdutil_test::FakeArray clean;
        clean.name = "md127";
        clean.uuid = k_uuid_clean;
        clean.members = {member(0, "nvme1n1p1", "in_sync"), member(1, "nvme2n1p1", "in_sync"),
                         member(2, "nvme3n1p1", "in_sync")};
        m_host.add_array(clean);

        // Copies clean so the fields set on it carry over, then overrides name, UUID, degraded
        // count and members.
        mdutil_test::FakeArray degraded = clean;
        degraded.name = "md126";
        degraded.uuid = k_uuid_degraded;
        degraded.degraded = "1";
        degraded.members = {member(0, "nvme1n1p2", "in_sync"), member(1, "nvme2n1p2", "in_sync"),
                            member(2, "nvme3n1p2", "faulty")};
        m_host.add_array(degraded);

        mdutil_test::FakeArray rebuild;
        rebuild.name = "md125";
        rebuild.uuid = k_uuid_rebuild;
        rebuild.level = "raid1";
        rebuild.degraded = "1";
        rebuild.sync_completed = "3725 / 10000";
        // Slot 1 is a spare with "1024" in place of "none"; with sync_completed at 3725 of 10000
        // this is the member being rebuilt.
        rebuild.members = {member(0, "nvme4n1p1", "in_sync"),
                           mdutil_test::FakeMember{1, "nvme5n1p1", "spare", std::string("1024")}};
        m_host.add_array(rebuild);

        // One member only, on a partition of nvme6n1, a namespace this fixture never adds.
        mdutil_test::FakeArray degraded2 = clean;
        degraded2.name = "md124";
        degraded2.uuid = k_uuid_degraded2;
        degraded2.level = "raid6";
        degraded2.degraded = "2";
        degraded2.members = {member(0, "nvme6n1p1", "in_sync")};
        m_host.add_array(degraded2);
    }

    // Returns the host as const; FakeHost's adding calls work on a const object, as the const
    // AddMember shows.
    const mdutil_test::FakeHost& host() const { return m_host; }

private:
    // Inserts or finds the map entry under the ID as an unsigned key and returns a reference, so
    // members and VDs can be added to it.
    static zqapi::MDDriveGroup& AddGroup(zqapi::MDConfig& config, int32_t id, const std::string& mode,
                                         uint64_t capacity) {
        auto& dg = (*config.mutable_dg_map())[static_cast<uint32_t>(id)];
        dg.set_id(id);
        dg.set_mode(mode);
        dg.set_capacity(capacity);
        return dg;
    }
    // Records the PD's NQN in the group and creates the namespace with the same NQN, so the
    // command can find the PD on the host.
    void AddMember(zqapi::MDDriveGroup& dg, int32_t pd_id, const std::string& ns, const std::string& nqn) const {
        (*dg.mutable_pds())[pd_id] = nqn;
        m_host.add_nvme(ns, nqn);
    }
    // The VD's dg_id is copied from dg.id(), so the group's ID has to be set before its VDs are
    // added, as AddGroup does.
    static void AddVD(zqapi::MDDriveGroup& dg, int32_t id, const std::string& uuid, uint64_t capacity) {
        auto& vd = (*dg.mutable_vds())[id];
        vd.set_id(id);
        vd.set_md_uuid(uuid);
        vd.set_dg_id(dg.id());
        vd.set_capacity(capacity);
    }

    mdutil_test::FakeHost m_host;
};

}  // namespace subcmd_test
