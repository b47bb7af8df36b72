/*
 * Tests loading, saving and group deletion for the MD configuration file under a fake host root.
 * Each test builds its own FakeHost, so files written with fake.write or SaveMDConfig are visible
 * only within that test. Load and save failures carry code 2, a missing group carries code 5, and
 * other DeleteDG failures carry code 9. Saving leaves only the configuration file in its directory
 * and keeps the permission bits of a file it replaces.
 */
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/mdutil/mdutil.h"
#include "tests/mdutil/fake_host.h"

namespace {

namespace fs = std::filesystem;
using mdutil_test::FakeHost;

// Builds groups 4 and 5 with members 32, 33 and 34, 35. Each member is entered both in its group's
// pds map and in the top-level pd_map with its group id, so a deletion has both sides to clear.
zqapi::MDConfig two_groups() {
    zqapi::MDConfig config;
    auto add_group = [&config](std::uint32_t dg_id, std::vector<std::int32_t> pd_ids) {
        auto& dg = (*config.mutable_dg_map())[dg_id];
        dg.set_id(static_cast<std::int32_t>(dg_id));
        dg.set_mode("RAID1");
        dg.set_capacity(1000);
        for (auto pd_id : pd_ids) {
            (*dg.mutable_pds())[pd_id] = " nqn." + std::to_string(pd_id) + " ";
            auto& pd = (*config.mutable_pd_map())[static_cast<std::uint32_t>(pd_id)];
            pd.set_id(pd_id);
            pd.set_guid("nqn." + std::to_string(pd_id));
            pd.set_dg_id(static_cast<std::int32_t>(dg_id));
        }
        // Each group gets one VD under key 0 with a uuid built from the group id, for example
        // "uuid-4".
        auto& vd = (*dg.mutable_vds())[0];
        vd.set_md_uuid("uuid-" + std::to_string(dg_id));
        vd.set_dg_id(static_cast<std::int32_t>(dg_id));
    };
    add_group(4, {32, 33});
    add_group(5, {34, 35});
    return config;
}

// The names are sorted so that the comparisons do not depend on directory iteration order.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. A failed stat is recorded as a test failure and returns 0, because st is zero-initialised.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A missing file loads as an empty configuration, not as an error.
TEST(LoadMDConfig, AbsentFileIsEmptyConfiguration) {
    FakeHost fake;
    auto config = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(config.has_value()) << config.error().message();
    EXPECT_TRUE(config->dg_map().empty());
    EXPECT_TRUE(config->pd_map().empty());
}

TEST(LoadMDConfig, EmptyFileIsEmptyConfigurationGarbageIsAnError) {
    FakeHost fake;
    fake.write(mdutil::k_md_config_path, "");
    auto empty = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->dg_map().empty());

    // A zero-length file decodes as an empty message, but bytes that do not decode fail with code
    // 2.
    fake.write(mdutil::k_md_config_path, "\xff\xff\xff garbage");
    auto garbage = mdutil::LoadMDConfig(fake.host());
    ASSERT_FALSE(garbage.has_value());
    EXPECT_EQ(garbage.error().code(), 2);

    // A directory where the file should be is unreadable, not absent.
    fs::remove(fake.host_path(mdutil::k_md_config_path));
    fs::create_directories(fake.host_path(mdutil::k_md_config_path));
    EXPECT_FALSE(mdutil::LoadMDConfig(fake.host()).has_value());
}

TEST(SaveMDConfig, CreatesDirectoriesAndRoundTrips) {
    FakeHost fake;
    auto config = two_groups();
    ASSERT_TRUE(mdutil::SaveMDConfig(config, fake.host()).ok());

    fs::path file = fake.host_path(mdutil::k_md_config_path);
    // A newly created file gets mode 0644.
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_EQ(files_in(file.parent_path()), std::vector<std::string>{"zorqa_md.conf"});

    auto loaded = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*loaded, config));
}

TEST(SaveMDConfig, ReplacesOldFileKeepingItsPermissionBits) {
    FakeHost fake;
    fs::path file = fake.host_path(mdutil::k_md_config_path);
    // The old content is longer than the new serialized configuration. An in-place write that did
    // not truncate would leave extra bytes and fail the size check below.
    fake.write(mdutil::k_md_config_path, "old content that is longer than the new one ......................");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    zqapi::MDConfig small;
    (*small.mutable_dg_map())[7].set_id(7);
    ASSERT_TRUE(mdutil::SaveMDConfig(small, fake.host()).ok());

    // The 0600 bits set on the old file carry over to the new one.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(files_in(file.parent_path()), std::vector<std::string>{"zorqa_md.conf"});
    EXPECT_EQ(fs::file_size(file), small.SerializeAsString().size());
}

TEST(SaveMDConfig, UnwritableLocationIsAnError) {
    FakeHost fake;
    // /etc is a plain file, so the directory cannot be made.
    fake.write("/etc", "not a directory");
    // The configuration directory cannot be created beneath a plain file, so the save fails with
    // code 2.
    auto status = mdutil::SaveMDConfig(two_groups(), fake.host());
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), 2);
}

TEST(DeleteDG, RemovesGroupAndItsMembersThenReportsNotFound) {
    FakeHost fake;
    ASSERT_TRUE(mdutil::SaveMDConfig(two_groups(), fake.host()).ok());

    // Deleting group 4 also drops its members 32 and 33 from pd_map, leaving group 5 with members
    // 34 and 35.
    EXPECT_EQ(mdutil::DeleteDG(4, fake.host()), zqoutput::Status());
    auto after = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->dg_map().size(), 1u);
    EXPECT_TRUE(after->dg_map().contains(5));
    EXPECT_EQ(after->pd_map().size(), 2u);
    EXPECT_TRUE(after->pd_map().contains(34));
    EXPECT_TRUE(after->pd_map().contains(35));

    // A second deletion finds nothing and returns NonExistError "DG<id> not found" with code 5.
    EXPECT_EQ(mdutil::DeleteDG(4, fake.host()), zqoutput::NonExistError("DG4 not found"));
    EXPECT_EQ(mdutil::DeleteDG(4, fake.host()).code(), 5);
}

TEST(DeleteDG, NoFileMeansNotFound) {
    FakeHost fake;
    // With no file present, the deletion reports not-found and does not create the file.
    EXPECT_EQ(mdutil::DeleteDG(6, fake.host()), zqoutput::NonExistError("DG6 not found"));
    EXPECT_FALSE(fs::exists(fake.host_path(mdutil::k_md_config_path)));
}

TEST(DeleteDG, UnreadableConfigurationIsGeneralError) {
    FakeHost fake;
    fake.write(mdutil::k_md_config_path, "\xff\xff\xff garbage");
    auto status = mdutil::DeleteDG(4, fake.host());
    // A decode failure surfaces as GeneralError with a fixed message and code 9, not as the load's
    // code 2.
    EXPECT_EQ(status, zqoutput::GeneralError("Failed to load MD config"));
    EXPECT_EQ(status.code(), 9);
}

TEST(DeleteDG, TakesLockFileWhereLockDirectoryExists) {
    FakeHost fake;
    ASSERT_TRUE(mdutil::SaveMDConfig(two_groups(), fake.host()).ok());
    // Once /var/lock exists, DeleteDG creates and takes the lock file at k_md_lock_path.
    fs::create_directories(fake.host_path("/var/lock"));

    EXPECT_TRUE(mdutil::DeleteDG(5, fake.host()).ok());
    EXPECT_TRUE(fs::exists(fake.host_path(mdutil::k_md_lock_path)));
    // The lock is released: a second writer is not kept waiting.
    EXPECT_TRUE(mdutil::DeleteDG(4, fake.host()).ok());
    auto after = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->dg_map().empty());
    EXPECT_TRUE(after->pd_map().empty());
}

TEST(DeleteDG, UnusableLockFileIsGeneralErrorAndLeavesFileAlone) {
    FakeHost fake;
    ASSERT_TRUE(mdutil::SaveMDConfig(two_groups(), fake.host()).ok());
    fs::create_directories(fake.host_path(mdutil::k_md_lock_path));  // a directory cannot be locked for writing

    // The lock failure message begins with "Failed to lock MD config", and both groups stay in the
    // file.
    auto status = mdutil::DeleteDG(4, fake.host());
    EXPECT_EQ(status.code(), 9);
    EXPECT_EQ(status.message().rfind("Failed to lock MD config", 0), 0u) << status.message();
    auto after = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->dg_map().size(), 2u);
}

}  // namespace
