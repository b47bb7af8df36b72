// The MD bookkeeping file against a writer that dies at any moment or runs out of
// space: the file must always decode to the old or the new configuration, whole.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "internal/mdutil/mdutil.h"
#include "tests/mdutil/fake_host.h"

namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;
using mdutil_test::FakeHost;

// `groups` MD groups of two members each, with long identities so that one save is
// many write calls and a kill can land inside it.
zqapi::MDConfig Config(std::uint32_t groups, const std::string& tag) {
    zqapi::MDConfig config;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t dg_id = 4 + g;
        auto& dg = (*config.mutable_dg_map())[dg_id];
        dg.set_id(static_cast<std::int32_t>(dg_id));
        dg.set_mode("raid1");
        dg.set_capacity(1000 + g);
        for (std::uint32_t m = 0; m < 2; ++m) {
            const auto pd_id = static_cast<std::int32_t>(32 + 2 * g + m);
            const std::string nqn = "nqn." + tag + "." + std::to_string(pd_id) + std::string(200, 'x');
            (*dg.mutable_pds())[pd_id] = nqn;
            auto& pd = (*config.mutable_pd_map())[static_cast<std::uint32_t>(pd_id)];
            pd.set_id(pd_id);
            pd.set_guid(nqn);
            pd.set_dg_id(static_cast<std::int32_t>(dg_id));
        }
    }
    return config;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MDConfigCrash, KilledWriterLeavesTheOldOrTheNewFile) {
    FakeHost fake;
    const zqapi::MDConfig small = Config(1, "old");
    const zqapi::MDConfig big = Config(2000, "new");
    ASSERT_TRUE(mdutil::SaveMDConfig(small, fake.host()).ok());

    std::mt19937 rng(15);  // seeded: a failure repeats
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int i = 0; i < 40; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Save the two configurations in turn until killed (bounded, in case the
            // parent dies first).
            for (int n = 0; n < 2000; ++n) {
                (void)mdutil::SaveMDConfig(n % 2 == 0 ? big : small, fake.host());
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);

        auto loaded = mdutil::LoadMDConfig(fake.host());
        ASSERT_TRUE(loaded.has_value()) << "iteration " << i << ": " << loaded.error().message();
        ASSERT_TRUE(MessageDifferencer::Equals(*loaded, small) || MessageDifferencer::Equals(*loaded, big))
            << "iteration " << i << ": a mix of the two configurations";
    }
}

TEST(MDConfigCrash, FullDiskKeepsTheOldFileAndSaysWhy) {
    FakeHost fake;
    const zqapi::MDConfig small = Config(1, "old");
    const zqapi::MDConfig big = Config(2000, "new");
    ASSERT_TRUE(mdutil::SaveMDConfig(small, fake.host()).ok());
    const fs::path file = fake.host_path(mdutil::k_md_config_path);

    // The limit applies to the whole process, so the save runs in a child that reports
    // its outcome through a pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto status = mdutil::SaveMDConfig(big, fake.host());
        const std::string text = std::to_string(status.code()) + " " + status.message();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        report.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer died instead of reporting";

    EXPECT_NE(report.rfind("2 ", 0), std::string::npos) << report;
    EXPECT_NE(report.find("File too large"), std::string::npos) << report;
    auto loaded = mdutil::LoadMDConfig(fake.host());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_TRUE(MessageDifferencer::Equals(*loaded, small));
    // The cut-short temporary file is gone too.
    EXPECT_EQ(FilesIn(file.parent_path()), std::vector<std::string>{"zorqa_md.conf"});
}

}  // namespace
