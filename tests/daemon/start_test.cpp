// The daemon's start-up step (ZorqaServices::load): what it refuses, what it repairs
// and what it leaves on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "daemon/config_codec.h"
#include "daemon/metadata.h"
#include "daemon/service.h"
#include "daemon/store.h"

namespace fs = std::filesystem;

namespace zqdaemon {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<Drive> Inventory() {
    std::vector<Drive> drives;
    for (int i = 0; i < 3; ++i) {
        Drive d;
        d.dev_path = "/dev/nvme" + std::to_string(i) + "n1";
        d.nqn = "nqn.start:" + std::to_string(i);
        d.capacity = 200ULL * 1024 * 1024;
        drives.push_back(d);
    }
    return drives;
}

class StartTest : public ::testing::Test {
protected:
    StartTest() : clock(1700000000000) {
        std::string templ = (fs::temp_directory_path() / "zqstartXXXXXX").string();
        root = ::mkdtemp(templ.data());
        state_dir = root + "/state";
        fs::create_directories(state_dir);
    }
    ~StartTest() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Runs the daemon's start-up step; its operator messages land in `log`.
    Status start() {
        ServerSettings settings;
        settings.inventory = Inventory();
        settings.state_dir = state_dir;
        log.str("");
        ZorqaServices services(settings, clock, log);
        return services.load();
    }

    // A stored state with PDs on the first `pds` drives, saved the way the daemon
    // saves it; returns the store that wrote it.
    Store save_state(int pds) {
        Model model(Inventory(), clock);
        for (int i = 0; i < pds; ++i) {
            model.create_pds({Inventory()[static_cast<size_t>(i)].dev_path}, 0, false);
        }
        Store store(state_dir, "");
        EXPECT_TRUE(store.prepare(Inventory()).ok());
        EXPECT_TRUE(store.save(model.state(), model.inventory(), 1700000000).ok());
        return store;
    }

    // A fresh state directory holding a state with `pds` PDs; the bytes of its event log.
    std::string event_log(int pds) {
        fs::remove_all(state_dir);
        fs::create_directories(state_dir);
        save_state(pds);
        return ReadAll(state_dir + "/events.log");
    }

    std::string header_of(int drive) const {
        const Drive d = Inventory()[static_cast<size_t>(drive)];
        std::ifstream in(state_dir + "/drives/" + d.dev_name() + ".img", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(MetadataOffset(d.capacity)));
        std::string out(k_metadata_header_size, '\0');
        in.read(out.data(), static_cast<std::streamsize>(out.size()));
        return out;
    }

    std::string root;
    std::string state_dir;
    ManualClock clock;
    std::ostringstream log;
};

// A state file the daemon cannot have written stops the start and stays as it was.
TEST_F(StartTest, StateFileThatIsNotOursIsRefusedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* message;
    };
    zqapi::ZorqaConfig no_epoch;
    no_epoch.set_uuid_low(7);
    const std::vector<Case> cases = {
        {"empty file", [](const std::string& p) { WriteAll(p, ""); }, "without a configuration epoch"},
        {"no epoch", [&](const std::string& p) { WriteAll(p, no_epoch.SerializeAsString()); },
         "without a configuration epoch"},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, "is not a regular file"},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string conf = state_dir + "/zorqa.conf";
        fs::remove_all(conf);
        c.make(conf);
        const auto type_before = fs::symlink_status(conf).type();
        const std::string bytes_before = type_before == fs::file_type::regular ? ReadAll(conf) : "";
        Status s = start();
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
        EXPECT_NE(s.message().find("left untouched"), std::string::npos) << s.message();
        EXPECT_EQ(fs::symlink_status(conf).type(), type_before);
        if (type_before == fs::file_type::regular) {
            EXPECT_EQ(ReadAll(conf), bytes_before);
        }
        // Refused before anything was prepared.
        EXPECT_FALSE(fs::exists(state_dir + "/drives"));
    }
}

// A record cut short by a crash during an append is cut off (and reported); any
// other damage refuses the start and leaves the file as it was.
TEST_F(StartTest, EventLogTornTailIsCutOtherDamageRefused) {
    const std::string two = event_log(2);  // two records
    size_t first_end = 0;
    uint64_t len = 0;
    for (int shift = 0; first_end < two.size(); shift += 7) {
        auto byte = static_cast<unsigned char>(two[first_end++]);
        len |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    first_end += len;
    ASSERT_LT(first_end, two.size());
    const std::string one = two.substr(0, first_end);
    const std::string last = two.substr(first_end);
    ASSERT_GT(last.size(), 3u);
    std::string first_damaged = one;
    first_damaged[1] = '\xff';  // its first field tag: wire type 7 does not exist

    struct Case {
        const char* name;
        std::string content;
        bool starts;
    };
    const std::vector<Case> cases = {
        {"last 3 bytes cut", one + last.substr(0, last.size() - 3), true},
        {"only a length byte left", one + last.substr(0, 1), true},
        {"100 zero bytes appended", two + std::string(100, '\0'), false},
        {"a record that does not decode", first_damaged + last, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        event_log(2);
        const std::string events = state_dir + "/events.log";
        WriteAll(events, c.content);

        Status s = start();
        if (!c.starts) {
            EXPECT_FALSE(s.ok());
            EXPECT_NE(s.message().find("events.log is damaged"), std::string::npos) << s.message();
            EXPECT_EQ(ReadAll(events), c.content);
            continue;
        }
        ASSERT_TRUE(s.ok()) << s.message();
        EXPECT_EQ(ReadAll(events), one);
        EXPECT_NE(log.str().find("torn record"), std::string::npos) << log.str();
        Store reader(state_dir, "");
        auto loaded = reader.load();
        ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
        EXPECT_EQ((*loaded)->events.size(), 1u);
        EXPECT_TRUE(reader.notices().empty());
    }
}

// After a crash between saving zorqa.conf and the metadata copies, a drive that is
// no longer a PD loses its stale copy at the next start; with no configuration at
// all the copies stay, since a restore reads them.
TEST_F(StartTest, StaleMetadataIsClearedOnlyAgainstAStoredConfiguration) {
    Store store = save_state(2);
    ASSERT_TRUE(ParseMetadataHeader(header_of(1)).has_value());

    const std::string conf = ReadAll(store.config_path());
    fs::remove(store.config_path());
    ASSERT_TRUE(start().ok());
    EXPECT_TRUE(ParseMetadataHeader(header_of(0)).has_value());
    EXPECT_TRUE(ParseMetadataHeader(header_of(1)).has_value());

    // The configuration as saved after deleting PD 1, without its metadata pass.
    zqapi::ZorqaConfig config;
    ASSERT_TRUE(config.ParseFromString(conf));
    ModelState state = DecodeConfig(config);
    state.pds.erase(1);
    ASSERT_TRUE(
        WriteFileAtomically(store.config_path(), EncodeConfig(state, Inventory(), 9).SerializeAsString(), 0600).ok());
    ASSERT_TRUE(start().ok());
    EXPECT_TRUE(ParseMetadataHeader(header_of(0)).has_value());
    EXPECT_EQ(header_of(1), std::string(k_metadata_header_size, '\0'));
}

// Images hold the configuration with its SED keys: owner only, also for images an
// older daemon created. Temporary files of a killed daemon are gone after a start.
TEST_F(StartTest, StartTidiesImagesAndTemporaries) {
    fs::create_directories(state_dir + "/drives");
    const std::string old_image = state_dir + "/drives/nvme0n1.img";
    WriteAll(old_image, "");
    ASSERT_EQ(::chmod(old_image.c_str(), 0644), 0);
    const std::vector<std::string> stale = {"zorqa.conf.tmp.4242", "events.log.tmp.17"};
    const std::vector<std::string> others = {"zorqa.conf.tmp.notes", "zorqa.conf.bak", "events.log.tmp."};
    for (const auto& name : stale) {
        WriteAll(state_dir + "/" + name, "partial");
    }
    for (const auto& name : others) {
        WriteAll(state_dir + "/" + name, "keep");
    }

    ASSERT_TRUE(start().ok());
    for (const Drive& d : Inventory()) {
        EXPECT_EQ(ModeOf(state_dir + "/drives/" + d.dev_name() + ".img"), 0600u) << d.dev_path;
    }
    for (const auto& name : stale) {
        EXPECT_FALSE(fs::exists(state_dir + "/" + name)) << name;
    }
    for (const auto& name : others) {
        EXPECT_TRUE(fs::exists(state_dir + "/" + name)) << name;
    }
}

}  // namespace
}  // namespace zqdaemon
