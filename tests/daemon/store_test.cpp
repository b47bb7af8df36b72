/*
 * Tests the daemon's on-disk store and its helpers: the metadata block layout and its CRCs, Store
 * save and load round trips, refusal of an undecodable zorqa.conf, fault-plan spec parsing and
 * command-line option parsing. Each StoreTest gets two fresh temporary directories: one for the
 * state and one passed as the host root, under which prepare creates dev links and sys/block
 * files. A Store must be prepared with the inventory before save writes the drive images. A later
 * Store on the same directory loads what an earlier one saved, including the epoch.
 */
#include "daemon/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/config_codec.h"
#include "daemon/faults.h"
#include "daemon/metadata.h"
#include "daemon/options.h"

namespace fs = std::filesystem;

namespace zqdaemon {
namespace {

// The buffer starts as len zero bytes and a short or failed read leaves the rest zero, so reading
// past an image's written data yields zeros rather than a shorter string.
std::string ReadAt(const std::string& path, uint64_t offset, size_t len) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string out(len, '\0');
    in.read(out.data(), static_cast<std::streamsize>(len));
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// Creates a unique directory with mkdtemp on construction and removes it recursively on
// destruction; the error_code overload keeps removal failures from throwing out of the destructor.
class TempDir {
public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "zqstoreXXXXXX").string();
        m_path = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Two small drives keep the images cheap even if a file system does not do sparse files.
std::vector<Drive> SmallInventory() {
    std::vector<Drive> drives;
    // Three drives are built, each 200 MiB plus 1536 bytes, so MetadataOffset has to land on a 4
    // KiB boundary inside an unaligned capacity; the save test checks that alignment.
    for (int i = 0; i < 3; ++i) {
        Drive d;
        d.dev_path = "/dev/nvme" + std::to_string(i) + "n1";
        d.nqn = "nqn.test:" + std::to_string(i);
        d.model = "T";
        d.serial = "S" + std::to_string(i);
        d.capacity = 200ULL * 1024 * 1024 + 512 * 3;  // not 4 KiB aligned on purpose
        drives.push_back(d);
    }
    return drives;
}

TEST(MetadataTest, HeaderLayoutAndCrcs) {
    // Here the copy sits 64 MiB below the end: 1000204886016 minus 67108864 is 1000137777152, and
    // a drive of exactly 64 MiB gets offset 0.
    EXPECT_EQ(MetadataOffset(1000204886016ULL), 1000137777152ULL);
    EXPECT_EQ(MetadataOffset(64ULL * 1024 * 1024), 0u);
    std::string config(5000, 'x');
    std::string block = BuildMetadata(config, 1700000000, 0x1122334455667788ULL, 0x99AABBCCDDEEFF00ULL);
    // A 4 KiB header is followed by the body rounded up to whole 4 KiB blocks: (5000 + 4095) /
    // 4096 is 2 blocks, so 8192 bytes.
    ASSERT_EQ(block.size(), 4096u + 8192u);
    EXPECT_EQ(block.substr(0, 15), "ZorqaTech Magic");
    EXPECT_EQ(static_cast<unsigned char>(block[40]), 0x88);  // little-endian UuidLow
    auto header = ParseMetadataHeader(block.substr(0, 4096));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->conf_size, 5000u);
    EXPECT_EQ(header->timestamp, 1700000000u);
    EXPECT_TRUE(VerifyMetadataBody(*header, block.substr(4096)));

    // Flipping one bit at byte 30 must make parsing fail, so the header CRC covers that byte.
    std::string damaged = block.substr(0, 4096);
    damaged[30] ^= 1;
    EXPECT_FALSE(ParseMetadataHeader(damaged).has_value());
    std::string tail_changed = block.substr(0, 4096);
    tail_changed[100] = 'z';  // the reserved tail is not covered
    EXPECT_TRUE(ParseMetadataHeader(tail_changed).has_value());
    // Changing a body byte leaves the header valid but fails VerifyMetadataBody, so the body is
    // checked against a CRC carried in the header.
    std::string body = block.substr(4096);
    body[10] = 'y';
    EXPECT_FALSE(VerifyMetadataBody(*header, body));
}

// clock is declared before model, so it is constructed first and already exists when model's
// constructor receives it.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() : clock(1700000000000), model(SmallInventory(), clock) {}

    TempDir dir;
    TempDir host;
    ManualClock clock;
    Model model;
};

TEST_F(StoreTest, SaveWritesConfigEventsAndMetadataCopies) {
    // The state directory is a subdirectory that does not exist yet; prepare succeeding and the
    // images appearing under it show that prepare creates it.
    Store store(dir.path() + "/state", host.path());
    ASSERT_TRUE(store.prepare(SmallInventory()).ok());
    const Drive d0 = SmallInventory()[0];
    // The image is sized to the full capacity, including the 1536 bytes beyond the last 4 KiB
    // boundary.
    EXPECT_EQ(fs::file_size(store.image_path(d0)), d0.capacity);
    // The device link points at the absolute image path, and the size file holds the capacity in
    // 512-byte sectors followed by a newline.
    EXPECT_EQ(fs::read_symlink(host.path() + "/dev/nvme0n1"), fs::absolute(store.image_path(d0)));
    EXPECT_TRUE(fs::is_symlink(host.path() + "/dev/nvme0"));
    EXPECT_EQ(ReadAll(host.path() + "/sys/block/nvme0n1/device/subsysnqn"), "nqn.test:0\n");
    EXPECT_EQ(ReadAll(host.path() + "/sys/block/nvme0n1/size"), std::to_string(d0.capacity / 512) + "\n");

    model.create_pds({"/dev/nvme0n1", "/dev/nvme1n1"}, 0, false);
    // After two saves the epoch is 2, and zorqa.conf records that same number as config_epoch.
    ASSERT_TRUE(store.save(model.state(), model.inventory(), 1700000001).ok());
    ASSERT_TRUE(store.save(model.state(), model.inventory(), 1700000002).ok());
    EXPECT_EQ(store.epoch(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(store.config_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string conf = ReadAll(store.config_path());
    zqapi::ZorqaConfig decoded;
    ASSERT_TRUE(decoded.ParseFromString(conf));
    EXPECT_EQ(decoded.config_epoch(), 2u);
    EXPECT_EQ(decoded.pd_map_v3().size(), 2u);

    // Only drives 0 and 1 are PDs; each gets a header stamped with the latest save's timestamp and
    // uuid_low, and a body whose first conf_size bytes equal zorqa.conf.
    for (int i = 0; i < 2; ++i) {
        const Drive d = SmallInventory()[static_cast<size_t>(i)];
        const uint64_t off = MetadataOffset(d.capacity);
        EXPECT_EQ(off % 4096, 0u);
        auto header = ParseMetadataHeader(ReadAt(store.image_path(d), off, 4096));
        ASSERT_TRUE(header.has_value()) << i;
        EXPECT_EQ(header->timestamp, 1700000002u);
        EXPECT_EQ(header->uuid_low, model.state().uuid_low);
        // The body is read rounded up to whole 4 KiB blocks because VerifyMetadataBody is given
        // the padded body, not just conf_size bytes.
        std::string body = ReadAt(store.image_path(d), off + 4096, (header->conf_size + 4095) / 4096 * 4096);
        EXPECT_TRUE(VerifyMetadataBody(*header, body));
        EXPECT_EQ(body.substr(0, header->conf_size), conf);
    }
    // A drive that is no PD carries no copy; one that stops being a PD loses it.
    EXPECT_FALSE(ParseMetadataHeader(ReadAt(store.image_path(SmallInventory()[2]), MetadataOffset(d0.capacity), 4096))
                     .has_value());
    // Deleting PD 1 and saving again must clear the header that the earlier saves wrote on drive
    // 1.
    model.delete_pds({1});
    ASSERT_TRUE(store.save(model.state(), model.inventory(), 1700000003).ok());
    EXPECT_FALSE(ParseMetadataHeader(ReadAt(store.image_path(SmallInventory()[1]), MetadataOffset(d0.capacity), 4096))
                     .has_value());
}

TEST_F(StoreTest, LoadGivesBackWhatWasSaved) {
    {
        Store store(dir.path(), "");
        ASSERT_TRUE(store.prepare(SmallInventory()).ok());
        // Loading before any save succeeds but yields no state; this is kept apart from a load
        // error.
        auto nothing = store.load();
        ASSERT_TRUE(nothing.has_value());
        EXPECT_FALSE(nothing->has_value());
        model.create_pds({"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1"}, 0, false);
        ASSERT_TRUE(model.edit_pd(2, "hotspare", "global").ok());
        ASSERT_TRUE(model.create_dg(RaidMode::raid1, {0, 1}, InitType::background).has_value());
        ASSERT_TRUE(model.create_vd(0, 10 * 4096, false).has_value());
        ASSERT_TRUE(model.cc_set_excluded({1}).ok());
        ASSERT_TRUE(model.sed_add({{"nqn.x", {{0, "k"}}}}).ok());
        ASSERT_TRUE(store.save(model.state(), model.inventory(), 1).ok());
        ASSERT_TRUE(model.edit_pd(0, "locating", "start").ok());  // appended event
        ASSERT_TRUE(store.save(model.state(), model.inventory(), 2).ok());
    }
    Store again(dir.path(), "");
    auto loaded = again.load();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->has_value());
    const ModelState& s = **loaded;
    // A Store that has only loaded reports the epoch from the file it read.
    EXPECT_EQ(again.epoch(), 2u);
    ASSERT_EQ(s.pds.size(), 3u);
    EXPECT_TRUE(s.pds.at(2).global_spare);
    EXPECT_TRUE(s.pds.at(0).locating);
    EXPECT_EQ(s.pds.at(0).state, PdState::online);
    ASSERT_EQ(s.dgs.size(), 1u);
    const Dg& dg = s.dgs.at(0);
    EXPECT_EQ(dg.members, (std::vector<int>{0, 1}));
    EXPECT_TRUE(dg.initializing);
    EXPECT_EQ(dg.member_blocks, model.state().dgs.at(0).member_blocks);
    EXPECT_EQ(dg.vds.at(0).block_num, 10u);
    EXPECT_EQ(dg.vds.at(0).dev_path, "/dev/zvd0n1");
    EXPECT_EQ(s.cc.excluded, (std::vector<uint32_t>{1}));
    EXPECT_EQ(s.sed_keys.at("nqn.x").at(0), "k");
    ASSERT_EQ(s.events.size(), model.state().events.size());
    EXPECT_EQ(s.events.back().id, model.state().events.back().id);
    EXPECT_EQ(s.events.back().keys, model.state().events.back().keys);
    EXPECT_EQ(s.next_event_id, model.state().next_event_id);

    // Deleting events rewrites the log instead of appending.
    Model reloaded(SmallInventory(), clock);
    reloaded.load_state(s);
    ASSERT_TRUE(reloaded.delete_events(0, 1).ok());
    ASSERT_TRUE(again.save(reloaded.state(), reloaded.inventory(), 3).ok());
    // A third Store sees a single event, so the log on disk holds only what remained after the
    // deletion.
    Store third(dir.path(), "");
    EXPECT_EQ((*third.load())->events.size(), 1u);
}

TEST_F(StoreTest, UndecodableStateIsLeftUntouched) {
    // The bytes are written with WriteFileAtomically so that only load's handling is tested; load
    // must fail with a message naming zorqa.conf and leave the file byte for byte as it was.
    Store store(dir.path(), "");
    const std::string garbage = "\xff\xff\xff\xff not a protobuf";
    ASSERT_TRUE(WriteFileAtomically(store.config_path(), garbage, 0600).ok());
    auto loaded = store.load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().message().find("zorqa.conf is not a valid configuration"), std::string::npos);
    EXPECT_EQ(ReadAll(store.config_path()), garbage);
}

TEST(FaultPlanTest, ParsesSpecs) {
    // Codes can be names or numbers: UNAVAILABLE gives 14, NOT_FOUND 5 and FAILED_PRECONDITION 9.
    // A bare number gets the message "injected failure", a device with no code gets 13, and text
    // after the code's colon, colons included, becomes the message.
    FaultPlan plan;
    EXPECT_TRUE(plan.add_failure("DriveGroupCreate=UNAVAILABLE:down for maintenance").ok());
    EXPECT_EQ(plan.fail_methods.at("DriveGroupCreate"), zqoutput::Status(14, "down for maintenance"));
    EXPECT_TRUE(plan.add_failure("Ping=9").ok());
    EXPECT_EQ(plan.fail_methods.at("Ping"), zqoutput::Status(9, "injected failure"));
    EXPECT_TRUE(plan.add_delay("EventList=250").ok());
    EXPECT_EQ(plan.delay_ms.at("EventList"), 250);
    EXPECT_TRUE(plan.add_device_failure("/dev/nvme3n1").ok());
    EXPECT_EQ(plan.fail_devices.at("/dev/nvme3n1").code(), 13);
    EXPECT_TRUE(plan.add_device_failure("/dev/nvme4n1=NOT_FOUND:gone").ok());
    EXPECT_EQ(plan.fail_devices.at("/dev/nvme4n1"), zqoutput::Status(5, "gone"));
    for (const char* bad : {"NoSuchMethod=5", "Ping", "Ping=0", "Ping=17", "Ping=OOPS"}) {
        EXPECT_FALSE(plan.add_failure(bad).ok()) << bad;
    }
    EXPECT_FALSE(plan.add_delay("Ping=-1").ok());
    EXPECT_FALSE(plan.add_device_failure("=5").ok());

    // Id failures are keyed by method and then by id. Code 0 is accepted here with a message,
    // while 17, a missing or negative id and DriveGroupCreate are refused.
    EXPECT_TRUE(plan.add_id_failure("DriveGroupDelete:2").ok());
    EXPECT_EQ(plan.fail_ids.at("DriveGroupDelete").at(2), zqoutput::Status(13, "injected failure"));
    EXPECT_TRUE(plan.add_id_failure("VirtualDriveDelete:15=0:only a message").ok());
    EXPECT_EQ(plan.fail_ids.at("VirtualDriveDelete").at(15), zqoutput::Status(0, "only a message"));
    EXPECT_TRUE(plan.add_id_failure("PhysicalDriveDelete:31=FAILED_PRECONDITION:busy: try later").ok());
    EXPECT_EQ(plan.fail_ids.at("PhysicalDriveDelete").at(31), zqoutput::Status(9, "busy: try later"));
    for (const char* bad : {"DriveGroupDelete", "DriveGroupDelete:", "DriveGroupDelete:x", "DriveGroupDelete:-1",
                            "DriveGroupCreate:1", "DriveGroupDelete=1:2", "DriveGroupDelete:1=17"}) {
        EXPECT_FALSE(plan.add_id_failure(bad).ok()) << bad;
    }

    // set_ping_mask takes up to eight hex digits, with or without a 0x prefix and in either case.
    // Each refused text leaves the previous mask, 0xDEAD, in place.
    EXPECT_EQ(plan.ping_mask, zqapi::k_ping_mask);
    const std::pair<const char*, uint32_t> masks[] = {
        {"0", 0}, {"0x7a6f7270", 0x7A6F7270}, {"0XFFFFFFFF", 0xFFFFFFFF}, {"dEaD", 0xDEAD}};
    for (const auto& [text, mask] : masks) {
        EXPECT_TRUE(plan.set_ping_mask(text).ok()) << text;
        EXPECT_EQ(plan.ping_mask, mask) << text;
    }
    for (const char* bad : {"", "0x", "123456789", "-1", "+1", "12g", " 1", "0x-1"}) {
        EXPECT_FALSE(plan.set_ping_mask(bad).ok()) << bad;
        EXPECT_EQ(plan.ping_mask, 0xDEADu) << bad;
    }
}

// The env lambda stands for the environment lookup, and the default state directory is built under
// its ProgramFiles value. Options take either a separate value or "=value".
TEST(OptionsTest, ParsesCommandLine) {
    auto env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "ProgramFiles") {
            return "/pf";
        }
        return std::nullopt;
    };
    auto o = ParseOptions({"--port", "4000", "--state-dir=/s", "--sync-rate", "1e6", "--fail", "Ping=14"}, env);
    ASSERT_TRUE(o.has_value()) << o.error().message();
    EXPECT_EQ(o->port, 4000);
    EXPECT_EQ(o->state_dir, "/s");
    EXPECT_EQ(o->sync_rate_mb, 1e6);
    EXPECT_EQ(o->faults.fail_methods.size(), 1u);
    EXPECT_EQ(ParseOptions({"--ping-mask", "7A6F7270"}, env)->faults.ping_mask, 0x7A6F7270u);
    auto d = ParseOptions({}, env);
    EXPECT_EQ(d->port, 39214);
    EXPECT_EQ(d->state_dir, "/pf/OrvexRAID/conf");
    EXPECT_TRUE(ParseOptions({"-v"}, env)->show_version);
    EXPECT_EQ(ParseOptions({"--seed-events", "10000"}, env)->seed_events, 10000u);
    EXPECT_EQ(d->seed_events, 0u);
    // Each of these must be refused: port 0 or 70000, a missing value, a sync rate of 0, an
    // unknown flag, a bad fail spec, seed events that are negative, not a number, above 100000 or
    // empty, and a mask that is not hex.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--port", "0"},
                                                                              {"--port", "70000"},
                                                                              {"--port"},
                                                                              {"--sync-rate", "0"},
                                                                              {"--bogus"},
                                                                              {"--fail", "x"},
                                                                              {"--seed-events", "-1"},
                                                                              {"--seed-events", "ten"},
                                                                              {"--seed-events", "100001"},
                                                                              {"--seed-events="},
                                                                              {"--ping-mask", "zorq"},
                                                                              {"--ping-mask"}}) {
        auto r = ParseOptions(bad, env);
        EXPECT_FALSE(r.has_value()) << bad[0];
    }
}

}  // namespace
}  // namespace zqdaemon
