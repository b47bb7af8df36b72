/*
 * Exercises the process-wide logger through its public calls: New installs a set-up from Options,
 * the File*f calls render printf-style records into the log file, Free releases the set-up, and
 * the level controls decide what is written. Each test gets its own temporary directory and an
 * ostringstream that receives the logger's error lines, so a test can check both the files on disk
 * and the error output. Rotation tests inject a clock that advances one second per reading, which
 * makes backup names predictable. TearDown calls Free before removing the directory, so the logger
 * is released before its files go.
 */
#include "internal/zqlog/zqlog.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "internal/zqlog/record.h"

namespace zqlog {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode so bytes come back unchanged; a file that cannot be opened
// yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits on newlines and drops them; a final newline adds no empty entry, so the line count equals
// the record count.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each test gets a fresh directory and a fresh logger set-up, released afterwards.
class LoggingTest : public ::testing::Test {
protected:
    // The process id and the test name keep runs and tests apart, and remove_all first clears
    // whatever an earlier run left behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(::testing::TempDir()) / fmt::format("zqlog-{}-{}", ::getpid(), info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        Free();
        fs::remove_all(m_dir);
    }

    // Every logger built here writes its error lines to m_err rather than to the real error
    // stream.
    Options options_for(const fs::path& path) {
        Options options;
        options.path = path.string();
        options.err = &m_err;
        return options;
    }

    // A clock that moves one second per reading, starting 2024-05-01 11:45:07.123 UTC.
    Clock stepping_clock() {
        // Each call advances m_ticks, so the readings are 07.123, 08.123, 09.123 and so on. The
        // lambda captures this, so the fixture must outlive the logger that holds the clock.
        return [this] {
            return TimePoint(std::chrono::milliseconds(1714563907123LL)) + std::chrono::seconds(m_ticks++);
        };
    }

    fs::path m_dir;
    std::ostringstream m_err;
    // Number of clock readings so far; each reading adds one second.
    int m_ticks = 0;
};

// The prefix regex accepts any timestamp, since the real clock is used, and pins the name to the
// process id in brackets. The second record shows printf rules: %% becomes a single percent sign,
// and braces inside an argument stay literal.
TEST_F(LoggingTest, RecordLayoutAndPrintfFormatting) {
    const fs::path log = m_dir / "verorize.log";
    New(options_for(log));
    FileInfof("%s", "verorize list pd --format json");
    FileInfof("%d%% of %s", 50, "{} braces");

    const std::string prefix = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] \[INFO\] verorize\[)" +
                               std::to_string(::getpid()) + R"(\] )";
    const auto lines = split_lines(read_file(log));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(prefix + "verorize list pd --format json"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(prefix + R"(50% of \{\} braces)"))) << lines[1];
    EXPECT_EQ(m_err.str(), "");  // the file records never reach the console
}

// The file is opened for appending: the earlier line stays first, and exactly one record follows
// it.
TEST_F(LoggingTest, AppendsToExistingFile) {
    const fs::path log = m_dir / "verorize.log";
    std::ofstream(log) << "earlier record\n";
    New(options_for(log));
    FileInfof("%s", "next");
    const std::string text = read_file(log);
    EXPECT_EQ(text.rfind("earlier record\n", 0), 0u);
    EXPECT_EQ(split_lines(text).size(), 2u);
}

// Neither New nor a filtered record touches the disk. The first record that passes FileLogLvl
// creates the missing parent directories and the file.
TEST_F(LoggingTest, NothingCreatedUntilFirstRecord) {
    const fs::path log = m_dir / "a" / "logs" / "verorize.log";
    New(options_for(log));
    EXPECT_FALSE(fs::exists(m_dir / "a"));

    // A record below the file level is not a write either.
    FileLogLvl().SetLevel(Level::Warn);
    FileInfof("%s", "filtered");
    EXPECT_FALSE(fs::exists(m_dir / "a"));

    FileLogLvl().SetLevel(Level::Debug);
    FileInfof("%s", "kept");
    EXPECT_TRUE(fs::is_regular_file(log));
    EXPECT_EQ(split_lines(read_file(log)).size(), 1u);
}

// New puts both thresholds back to Info whatever they were, so levels set before one New do not
// carry into the next.
TEST_F(LoggingTest, NewResetsLevelsToInfo) {
    ConsoleLogLvl().SetLevel(Level::Debug);
    FileLogLvl().SetLevel(Level::Error);
    New(options_for(m_dir / "verorize.log"));
    EXPECT_EQ(ConsoleLogLvl().GetLevel(), Level::Info);
    EXPECT_EQ(FileLogLvl().GetLevel(), Level::Info);
}

// Records made before New or after Free are dropped silently: nothing appears on disk and no error
// line is written.
TEST_F(LoggingTest, NoRecordsOutsideNewAndFree) {
    const fs::path log = m_dir / "verorize.log";
    Free();
    FileInfof("%s", "before");
    New(options_for(log));
    Free();
    FileInfof("%s", "after");
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(m_err.str(), "");
}

// Every message from "record 01" to "record 10" has the same length, and the stamp has a fixed
// width, so a record rendered at the epoch gives the exact size and max_size holds exactly two
// records.
TEST_F(LoggingTest, RotatesBySizeAndKeepsNewestBackups) {
    const fs::path log = m_dir / "verorize.log";
    const std::string name = fmt::format("verorize[{}]", ::getpid());
    const size_t record_size = RenderFileRecord(TimePoint(), Level::Info, name, "record 00").size();

    Options options = options_for(log);
    options.max_size = 2 * record_size;  // two records per file
    options.max_backups = 3;
    options.now = stepping_clock();
    New(options);
    for (int i = 1; i <= 10; ++i) {
        FileInfof("record %02d", i);
    }
    // Records 3, 5, 7 and 9 each started a new file: four rotations, the
    // oldest of which (records 1 and 2) is gone.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        names.insert(entry.path().filename().string());
    }
    // The stepping clock is read only at rotations. The fourth reading (10.123) named the file
    // holding records 7 and 8, and the first (07.123), holding records 1 and 2, was deleted to
    // keep three backups.
    EXPECT_EQ(names, (std::set<std::string>{"verorize.log", "verorize-2024-05-01T11-45-08.123.log",
                                           "verorize-2024-05-01T11-45-09.123.log",
                                           "verorize-2024-05-01T11-45-10.123.log"}));
    const auto current = split_lines(read_file(log));
    ASSERT_EQ(current.size(), 2u);
    EXPECT_TRUE(current[1].ends_with(" record 10"));
    const auto newest = split_lines(read_file(m_dir / "verorize-2024-05-01T11-45-10.123.log"));
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_TRUE(newest[0].ends_with(" record 07"));
    EXPECT_TRUE(newest[1].ends_with(" record 08"));
    EXPECT_EQ(m_err.str(), "");
}

// The size limit counts what the file already holds: 100 existing bytes plus the new record exceed
// 120, so the old content is moved to a backup named after the first clock reading before the
// record is written.
TEST_F(LoggingTest, FullExistingFileIsRotatedBeforeFirstRecord) {
    const fs::path log = m_dir / "verorize.log";
    const std::string old(100, 'x');
    std::ofstream(log) << old;
    Options options = options_for(log);
    options.max_size = 120;
    options.now = stepping_clock();
    New(options);
    FileInfof("%s", "fresh");
    EXPECT_EQ(read_file(m_dir / "verorize-2024-05-01T11-45-07.123.log"), old);
    EXPECT_EQ(split_lines(read_file(log)).size(), 1u);
}

// Three failures are covered: a parent path that is a file, a log path that is a directory, and a
// record longer than max_size. Each must cost exactly one stamped error line per lost record, and
// the logger must keep accepting calls.
TEST_F(LoggingTest, UnwritableLogCostsOneErrorLinePerRecord) {
    const fs::path blocker = m_dir / "blocker";
    std::ofstream(blocker) << "a file where the log directory should be";
    struct Case {
        const char* label;
        fs::path log;
        uint64_t max_size;
        const char* error;
    };
    const Case cases[] = {
        {"directory_is_a_file", blocker / "logs" / "verorize.log", k_max_file_size,
         "can't make directories for new logfile: "},
        {"log_is_a_directory", m_dir, k_max_file_size, "open "},
        {"record_larger_than_limit", m_dir / "small.log", 10, "write length "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_err.str("");
        Options options = options_for(c.log);
        options.max_size = c.max_size;
        New(options);
        FileInfof("%s", "first");
        FileInfof("%s", "second");  // the caller carries on; each lost record is reported once
        const auto lines = split_lines(m_err.str());
        ASSERT_EQ(lines.size(), 2u) << m_err.str();
        // regex_replace puts a backslash before each regex metacharacter ($& is the matched
        // character), so the expected prefix matches literally. The rest of the line is the
        // system's reason and only has to be non-empty.
        const std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} write error: )" +
                               std::regex_replace(std::string(c.error), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                  R"(\$&)") +
                               ".+");
        for (const auto& line : lines) {
            EXPECT_TRUE(std::regex_match(line, shape)) << line;
        }
        // Each case ends with Free, so the next New starts from a released logger.
        Free();
    }
    // A record larger than the limit is refused before the file is created, so small.log never
    // appears.
    EXPECT_FALSE(fs::exists(m_dir / "small.log"));
}

}  // namespace
}  // namespace zqlog
