/*
 * Tests GetMDInfo, GetMDInfoByUUID and GetNvmeDevicePath against a FakeHost that holds fake
 * arrays, their sysfs values, an mdadm report per array and NVMe subsystem names. GetMDInfo joins
 * the key=value report from "mdadm --misc --query --detail -Y" with per-array sysfs values: size,
 * array state, degraded count, sync progress, member links and member states. The cases cover
 * member and array state words, the progress arithmetic, malformed device counts, fixed failure
 * messages with code 2, keeping mdadm's error output off this process's stderr, and an injected
 * CommandRunner.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "internal/mdutil/mdutil.h"
#include "tests/mdutil/fake_host.h"

namespace {

using mdutil_test::FakeArray;
using mdutil_test::FakeHost;
using mdutil_test::FakeMember;

TEST(GetMDInfo, ReadsReportAndMemberLinks) {
    FakeHost fake;
    FakeArray array;
    array.size = "4096";
    // Each member row gives slot, device name, state and recovery start.
    array.members = {
        {0, "nvme0n1p1", "in_sync", "none"},
        {2, "nvme2n1", "spare", "none"},
    };
    fake.add_array(array);
    // Slot 1 has no rd1 link; the report still counts three devices.
    fake.set_report("md127", "MD_LEVEL=raid5\nMD_DEVICES=3\nMD_METADATA=1.2\nMD_UUID=" + array.uuid +
                                 "\nMD_NAME=host:vd0\nMD_DEVICE_dev_nvme0n1p1_ROLE=0\n");

    auto md = mdutil::GetMDInfo("/dev/md127", fake.host());
    ASSERT_TRUE(md.has_value()) << md.error().message();
    // The fake records mdadm's arguments one per line, without the program name.
    EXPECT_EQ(fake.last_mdadm_args(), "--misc\n--query\n--detail\n-Y\n/dev/md127\n");
    EXPECT_EQ(md->Name, "host:vd0");
    EXPECT_EQ(md->Metadata, "1.2");
    EXPECT_EQ(md->UUID, array.uuid);
    EXPECT_EQ(md->Level, "raid5");
    EXPECT_EQ(md->NrDevices, 3);
    // Devices has one entry for each slot from 0 to NrDevices-1, and a slot without a link maps to
    // an empty string. DeviceState is keyed by the whole-disk path, so nvme0n1p1 appears as
    // /dev/nvme0n1.
    EXPECT_EQ(md->Devices, (std::map<int, std::string>{{0, "/dev/nvme0n1p1"}, {1, ""}, {2, "/dev/nvme2n1"}}));
    EXPECT_EQ(md->DeviceState,
              (std::map<std::string, std::string>{{"/dev/nvme0n1", "in_sync"}, {"/dev/nvme2n1", "spare"}}));
    EXPECT_EQ(md->State, "OPTIMAL");
    // The size is counted in 512-byte sectors: 4096 sectors give 2,097,152 bytes.
    EXPECT_EQ(md->Capacity, 4096u * 512u);
}

TEST(GetMDInfo, MemberStateWord) {
    struct Case {
        std::optional<std::string> state;
        std::optional<std::string> recovery_start;
        const char* expected;
    };
    // in_sync with any recovery start other than exactly "none" reads as "rebuild"; that includes
    // a number, a missing value and "None". A missing state gives an empty word, and any other
    // state is passed through unchanged.
    const Case cases[] = {
        {"in_sync", "none", "in_sync"},       {"faulty", "none", "faulty"}, {"in_sync", "1234", "rebuild"},
        {"in_sync", std::nullopt, "rebuild"}, {std::nullopt, "none", ""},   {"in_sync", "None", "rebuild"},
    };
    for (const auto& c : cases) {
        FakeHost fake;
        FakeArray array;
        array.members = {{0, "nvme3n1", c.state, c.recovery_start}};
        fake.add_array(array);
        auto md = mdutil::GetMDInfo("/dev/md127", fake.host());
        ASSERT_TRUE(md.has_value()) << md.error().message();
        EXPECT_EQ(md->DeviceState.at("/dev/nvme3n1"), c.expected)
            << c.state.value_or("<none>") << " / " << c.recovery_start.value_or("<none>");
    }
}

TEST(GetMDInfo, ArrayStateFromKernelCounters) {
    struct Case {
        std::optional<std::string> array_state;
        std::optional<std::string> degraded;
        std::optional<std::string> sync_completed;
        const char* state;
        double sync_status;
        std::uint64_t sync_pos;
    };
    // An inactive array is OFFLINE whatever its degraded count. A degraded count of 0, or none at
    // all, gives OPTIMAL. A nonzero count with "none" gives DEGRADED, and with "delayed" gives
    // REBUILD (pending). Any other progress text gives REBUILD, with progress parsed from "done /
    // total": 500 / 1000 gives 50.0 percent at position 500, and 1 / 3 gives 33.33 at position 1.
    // A total of 0 keeps the position but leaves the percentage at 0.
    const Case cases[] = {
        {"inactive", "1", "none", "OFFLINE", 0, 0},
        {"inactive", "0", "none", "OFFLINE", 0, 0},
        {"clean", "0", "500 / 1000", "OPTIMAL", 0, 0},
        {"clean", std::nullopt, "delayed", "OPTIMAL", 0, 0},
        {std::nullopt, "0", "none", "OPTIMAL", 0, 0},
        {"clean", "1", "none", "DEGRADED", 0, 0},
        {"clean", "1", "delayed", "REBUILD (pending)", 0, 0},
        {"active", "1", "500 / 1000", "REBUILD", 50.0, 500},
        {"active", "1", "1 / 3", "REBUILD", 100.0 / 3.0, 1},
        // More than one missing member must never look healthy.
        {"clean", "2", "none", "DEGRADED", 0, 0},
        {"clean", "2", "delayed", "REBUILD (pending)", 0, 0},
        {"active", "3", "250 / 1000", "REBUILD", 25.0, 250},
        // Rebuilding with a progress text the kernel never writes: no numbers, no crash.
        {"active", "1", std::nullopt, "REBUILD", 0, 0},
        {"active", "1", "12 / 0", "REBUILD", 0, 12},
    };
    for (const auto& c : cases) {
        FakeHost fake;
        FakeArray array;
        array.array_state = c.array_state;
        array.degraded = c.degraded;
        array.sync_completed = c.sync_completed;
        fake.add_array(array);
        auto md = mdutil::GetMDInfo("/dev/md127", fake.host());
        ASSERT_TRUE(md.has_value()) << md.error().message();
        std::string label = c.array_state.value_or("<none>") + "/" + c.degraded.value_or("<none>") + "/" +
                            c.sync_completed.value_or("<none>");
        EXPECT_EQ(md->State, c.state) << label;
        EXPECT_DOUBLE_EQ(md->SyncStatus, c.sync_status) << label;
        EXPECT_EQ(md->SyncPos, c.sync_pos) << label;
    }
}

TEST(GetMDInfo, DeviceCountThatIsNotANumberMeansNoMembers) {
    FakeHost fake;
    FakeArray array;
    array.members = {{0, "nvme0n1", "in_sync", "none"}};
    fake.add_array(array);
    // An empty count, a word, a negative number or a number with trailing text all give NrDevices
    // of at most 0 and no slots, even though the array has a member in sysfs.
    for (const char* devices : {"", "three", "-1", "3x"}) {
        fake.set_report("md127", std::string("MD_LEVEL=raid1\nMD_DEVICES=") + devices + "\n");
        auto md = mdutil::GetMDInfo("/dev/md127", fake.host());
        ASSERT_TRUE(md.has_value());
        EXPECT_LE(md->NrDevices, 0) << devices;
        EXPECT_TRUE(md->Devices.empty()) << devices;
        EXPECT_TRUE(md->DeviceState.empty()) << devices;
    }
}

TEST(GetMDInfo, Failures) {
    struct Case {
        const char* name;
        // The setup functions take a const FakeHost&, so capture-free lambdas convert to these
        // function pointers.
        void (*setup)(const FakeHost&);
        const char* message;
    };
    // Each failure maps to a fixed message with code 2. An mdadm that fails or cannot be found
    // gives "failed to get MD info", and a size that is missing or not a number gives "failed to
    // get MD size".
    const Case cases[] = {
        {"mdadm fails", [](const FakeHost&) {}, "failed to get MD info"},
        {"mdadm not on PATH",
         [](const FakeHost& f) {
             f.add_array(FakeArray{});
             std::filesystem::remove(f.root() / "bin/mdadm");
         },
         "failed to get MD info"},
        {"size unreadable",
         [](const FakeHost& f) {
             FakeArray array;
             array.size = std::nullopt;
             f.add_array(array);
         },
         "failed to get MD size"},
        {"size not a number",
         [](const FakeHost& f) {
             FakeArray array;
             array.size = "lots";
             f.add_array(array);
         },
         "failed to get MD size"},
    };
    for (const auto& c : cases) {
        FakeHost fake;
        c.setup(fake);
        auto md = mdutil::GetMDInfo("/dev/md127", fake.host());
        ASSERT_FALSE(md.has_value()) << c.name;
        EXPECT_EQ(md.error().message(), c.message) << c.name;
        EXPECT_EQ(md.error().code(), 2) << c.name;
    }
}

TEST(GetMDInfo, MdadmErrorOutputStaysOffOurStandardError) {
    FakeHost fake;
    const std::string captured = (fake.root() / "stderr").string();
    // Flushing before the redirect keeps earlier buffered output out of the capture file. The dup
    // keeps the real stderr so it can be restored.
    std::fflush(stderr);
    int saved = ::dup(STDERR_FILENO);
    int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    // No array named md9 was added, so this call fails.
    auto md = mdutil::GetMDInfo("/dev/md9", fake.host());  // the fake complains on its stderr
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    EXPECT_FALSE(md.has_value());
    // An empty capture file shows that mdadm's error output was not passed through to this
    // process's stderr.
    EXPECT_EQ(std::filesystem::file_size(captured), 0u);
}

TEST(GetMDInfo, UsesInjectedRunner) {
    // The runner records the argv it was given; the field is mutable because Run is const. Unlike
    // the fake's recorded arguments, this argv starts with "mdadm".
    struct CannedRunner : mdutil::CommandRunner {
        zqoutput::Result<std::string> Run(const std::vector<std::string>& argv) const override {
            seen = argv;
            return std::string("MD_LEVEL=raid0\nMD_DEVICES=0\n");
        }
        mutable std::vector<std::string> seen;
    };
    FakeHost fake;
    fake.add_array(FakeArray{});
    auto runner = std::make_shared<CannedRunner>();
    auto host = fake.host();
    host.runner = runner;
    auto md = mdutil::GetMDInfo("/dev/md127", host);
    ASSERT_TRUE(md.has_value());
    EXPECT_EQ(md->Level, "raid0");
    EXPECT_EQ(runner->seen, (std::vector<std::string>{"mdadm", "--misc", "--query", "--detail", "-Y", "/dev/md127"}));
}

TEST(GetMDInfoByUUID, FollowsByIdLink) {
    FakeHost fake;
    FakeArray array;
    array.name = "md5";
    array.level = "raid1";
    fake.add_array(array);

    // The array's UUID resolves through its by-id link to md5, and the resulting device path is
    // handed to mdadm.
    auto md = mdutil::GetMDInfoByUUID(array.uuid, fake.host());
    ASSERT_TRUE(md.has_value()) << md.error().message();
    EXPECT_EQ(md->Level, "raid1");
    // The device text handed to mdadm carries no host-root prefix.
    EXPECT_EQ(fake.last_mdadm_args(), "--misc\n--query\n--detail\n-Y\n/dev/md5\n");

    auto missing = mdutil::GetMDInfoByUUID("ffffffff:ffffffff:ffffffff:ffffffff", fake.host());
    ASSERT_FALSE(missing.has_value());
    // An unknown UUID fails with "failed to get MD id".
    EXPECT_EQ(missing.error().message(), "failed to get MD id");
}

TEST(GetNvmeDevicePath, MatchesNamespacesByExactNqn) {
    FakeHost fake;
    // Only namespace names match: sda, controller paths and partitions are passed over. Among
    // several matches, nvme10n1 wins over nvme2n1, which fits scanning names in string order.
    fake.add_nvme("sda", "nqn.a");
    fake.add_nvme("nvme0c0n1", "nqn.a");  // a controller path, not a namespace
    fake.add_nvme("nvme2n1", "nqn.a");
    fake.add_nvme("nvme10n1", "nqn.a");  // sorts before nvme2n1
    fake.add_nvme("nvme3n1", "  nqn.b  ");
    fake.add_nvme("nvme4n1p1", "nqn.c");                 // a partition name does not match
    fake.write("/sys/block/nvme5n1/device/other", "x");  // no subsysnqn file

    struct Case {
        std::string nqn;
        std::optional<std::string> path;
    };
    // The qualified name read from sysfs is trimmed before comparison, but the query is not: "
    // nqn.b  " finds nothing. A prefix such as "nqn." does not match either.
    const Case cases[] = {
        {"nqn.a", "/dev/nvme10n1"}, {"nqn.b", "/dev/nvme3n1"}, {"  nqn.b  ", std::nullopt},
        {"nqn.c", std::nullopt},    {"nqn.", std::nullopt},
    };
    for (const auto& c : cases) {
        auto path = mdutil::GetNvmeDevicePath(c.nqn, fake.host());
        if (c.path) {
            ASSERT_TRUE(path.has_value()) << c.nqn;
            EXPECT_EQ(*path, *c.path);
        } else {
            ASSERT_FALSE(path.has_value()) << c.nqn;
            EXPECT_EQ(path.error().message(), "subnqn " + c.nqn + " not found");
        }
    }
}

TEST(GetNvmeDevicePath, MissingBlockDirectoryIsAnError) {
    FakeHost fake;
    // Without sys/block the error names that directory instead of giving the not-found text.
    std::filesystem::remove_all(fake.root() / "sys/block");
    auto path = mdutil::GetNvmeDevicePath("nqn.a", fake.host());
    ASSERT_FALSE(path.has_value());
    EXPECT_NE(path.error().message().find("sys/block"), std::string::npos) << path.error().message();
}

}  // namespace
