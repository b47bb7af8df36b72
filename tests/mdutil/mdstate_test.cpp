/*
 * Tests GetPDState and GetDGState, which reduce member states in MD arrays to a word for one drive
 * and for a whole drive group. group_with builds group 4 with members numbered from 32 and one VD
 * per UUID given, so each test picks which arrays a drive is looked up in and in what order. A
 * drive's word comes from finding its NVMe device by qualified name, finding each array by UUID,
 * and reading the drive's member state there. The group's word follows from how many members are
 * not ONLINE.
 */
#include <gtest/gtest.h>

#include "internal/mdutil/mdutil.h"
#include "tests/mdutil/fake_host.h"

namespace {

using mdutil_test::FakeArray;
using mdutil_test::FakeHost;
using mdutil_test::FakeMember;

// Member ids start at 32 and VD ids at 0, both following the order of the arguments.
zqapi::MDDriveGroup group_with(const std::vector<std::string>& nqns, const std::vector<std::string>& uuids) {
    zqapi::MDDriveGroup dg;
    dg.set_id(4);
    int pd_id = 32;
    for (const auto& nqn : nqns) {
        (*dg.mutable_pds())[pd_id++] = nqn;
    }
    int vd_id = 0;
    for (const auto& uuid : uuids) {
        auto& vd = (*dg.mutable_vds())[vd_id];
        vd.set_id(vd_id++);
        vd.set_md_uuid(uuid);
        vd.set_dg_id(4);
    }
    return dg;
}

TEST(GetPDState, MapsMemberStateWords) {
    struct Case {
        std::optional<std::string> state;
        std::optional<std::string> recovery_start;
        const char* expected;
    };
    // Missing state gives MISSING, spare gives HOTSPARE, faulty or blocked gives FAILED, and
    // in_sync or writemostly gives ONLINE. in_sync with a recovery position gives REBUILD, and any
    // other word gives UNKNOWN. The member is partition nvme0n1p1 while the drive is registered as
    // nvme0n1, so the lookup matches across the partition suffix.
    const Case cases[] = {
        {std::nullopt, "none", "MISSING"}, {"spare", "none", "HOTSPARE"},      {"faulty", "none", "FAILED"},
        {"blocked", "none", "FAILED"},     {"in_sync", "none", "ONLINE"},      {"writemostly", "none", "ONLINE"},
        {"in_sync", "77", "REBUILD"},      {"write_error", "none", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        FakeHost fake;
        fake.add_nvme("nvme0n1", "nqn.member");
        FakeArray array;
        array.members = {{0, "nvme0n1p1", c.state, c.recovery_start}};
        fake.add_array(array);
        EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.member"}, {array.uuid}), "nqn.member", fake.host()), c.expected)
            << c.state.value_or("<none>");
    }
}

// Lookup failures do not surface as errors: each is folded into a word.
TEST(GetPDState, LookupFailuresFoldIntoStateWords) {
    FakeHost fake;
    fake.add_nvme("nvme0n1", "nqn.member");
    fake.add_nvme("nvme1n1", "nqn.outsider");
    FakeArray array;
    array.members = {{0, "nvme0n1", "in_sync", "none"}};
    fake.add_array(array);
    auto host = fake.host();

    // No such device on the host.
    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.gone"}, {array.uuid}), "nqn.gone", host), "MISSING");
    // The array's by-id link is gone.
    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.member"}, {"no-such-uuid"}), "nqn.member", host), "MISSING");
    // The device exists but the array does not list it.
    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.outsider"}, {array.uuid}), "nqn.outsider", host), "OFFLINE");
    // A group without arrays.
    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.member"}, {}), "nqn.member", host), "ONLINE");
}

// The result follows the order of the UUIDs given. With first, second, third, the faulty member in
// second decides (FAILED); with third before second, the spare decides (HOTSPARE). When every
// array shows the drive in_sync, the result is ONLINE.
TEST(GetPDState, FirstArrayNotOnlineDecides) {
    FakeHost fake;
    fake.add_nvme("nvme0n1", "nqn.member");
    FakeArray first;
    first.members = {{0, "nvme0n1p1", "in_sync", "none"}};
    FakeArray second;
    second.name = "md126";
    second.uuid = "11111111:22222222:33333333:44444444";
    second.members = {{0, "nvme0n1p2", "faulty", "none"}};
    FakeArray third;
    third.name = "md125";
    third.uuid = "55555555:66666666:77777777:88888888";
    third.members = {{0, "nvme0n1p3", "spare", "none"}};
    fake.add_array(first);
    fake.add_array(second);
    fake.add_array(third);
    auto host = fake.host();

    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.member"}, {first.uuid, second.uuid, third.uuid}), "nqn.member", host),
              "FAILED");
    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.member"}, {first.uuid, third.uuid, second.uuid}), "nqn.member", host),
              "HOTSPARE");
    EXPECT_EQ(mdutil::GetPDState(group_with({"nqn.member"}, {first.uuid, first.uuid}), "nqn.member", host), "ONLINE");
}

TEST(GetDGState, CountsMembersThatAreNotOnline) {
    // Member i is nvme<i>n1 with qualified name nqn.<i>; absent devices are MISSING.
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> member_states;  // nullopt: drive missing from the host
        const char* expected;
    };
    // Any rebuilding member makes the group REBUILD, even next to a failed one. Some members not
    // online gives DEGRADED, no member online gives OFFLINE, and a group without members is
    // OPTIMAL.
    const Case cases[] = {
        {"all online", {"in_sync", "in_sync", "in_sync"}, "OPTIMAL"},
        {"failed and rebuilding", {"faulty", "rebuild", "in_sync"}, "REBUILD"},
        {"one failed", {"faulty", "in_sync", "in_sync"}, "DEGRADED"},
        {"one missing", {std::nullopt, "in_sync", "writemostly"}, "DEGRADED"},
        {"all missing", {std::nullopt, std::nullopt, std::nullopt}, "OFFLINE"},
        {"all failed or spare", {"faulty", "spare", "blocked"}, "OFFLINE"},
        {"no members", {}, "OPTIMAL"},
    };
    for (const auto& c : cases) {
        FakeHost fake;
        FakeArray array;
        std::vector<std::string> nqns;
        for (std::size_t i = 0; i < c.member_states.size(); ++i) {
            std::string dev = "nvme" + std::to_string(i) + "n1";
            // Stored names may carry blanks; the lookup trims them.
            nqns.push_back("  nqn." + std::to_string(i) + "\n");
            if (!c.member_states[i]) {
                continue;
            }
            fake.add_nvme(dev, "nqn." + std::to_string(i));
            const std::string& state = *c.member_states[i];
            // "rebuild" is only a label in this table; it is set up as in_sync with a recovery
            // start of 4096.
            if (state == "rebuild") {
                array.members.push_back({static_cast<int>(i), dev, "in_sync", "4096"});
            } else {
                array.members.push_back({static_cast<int>(i), dev, state, "none"});
            }
        }
        fake.add_array(array);
        EXPECT_EQ(mdutil::GetDGState(group_with(nqns, {array.uuid}), fake.host()), c.expected) << c.name;
    }
}

}  // namespace
