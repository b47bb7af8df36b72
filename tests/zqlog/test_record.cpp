/*
 * Checks the formatting helpers behind log records: level texts and colour codes, the level
 * filter, the file and console record layouts, escaping of control bytes in messages, the
 * write-error line, and the naming and recognition of rotated backups. Tests that render time run
 * under FixedZoneTest, so the local-time stamp (13:45) and the UTC stamp (11:45) of the same
 * instant can be told apart. The fixture saves TZ before changing it and restores it afterwards,
 * so the zone change does not reach other tests.
 */
#include "internal/zqlog/record.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zqlog {
namespace {

// 2024-05-01 11:45:07.123 UTC
const TimePoint k_instant = TimePoint(std::chrono::milliseconds(1714563907123LL));

// Runs a test in a fixed zone two hours east of UTC, so local and UTC differ.
class FixedZoneTest : public ::testing::Test {
protected:
    // Keeps any existing TZ value so TearDown can put it back; tzset after setenv makes the C
    // library read the new TZ, and without it the time conversions could keep the zone read
    // earlier.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            m_saved = tz;
        }
        // In a POSIX zone string the offset counts hours west of UTC, so -2 puts local time two
        // hours ahead and turns 11:45 UTC into 13:45.
        setenv("TZ", "XST-2", 1);
        tzset();
    }
    // Restores the saved TZ, or unsets it when there was none, and calls tzset again so later
    // tests see the process's own zone.
    void TearDown() override {
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Stays empty when TZ was unset at SetUp, which makes TearDown unset it instead of restoring a
    // value.
    std::optional<std::string> m_saved;
};

// Debug, Info and Warn each have their own colour code (35, 32, 33), while the four levels from
// Error up share 31.
TEST(LevelTable, TextsAndColours) {
    struct Case {
        Level level;
        const char* text;
        int colour;
    };
    const Case cases[] = {
        {Level::Debug, "[DEBUG]", 35}, {Level::Info, "[INFO]", 32},     {Level::Warn, "[WARN]", 33},
        {Level::Error, "[ERROR]", 31}, {Level::DPanic, "[DPANIC]", 31}, {Level::Panic, "[PANIC]", 31},
        {Level::Fatal, "[FATAL]", 31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LevelText(c.level), c.text);
        EXPECT_EQ(LevelColour(c.level), c.colour);
    }
}

// A fresh LevelControl starts at Info, and Enabled passes any level at or above the threshold, so
// Debug is filtered until SetLevel lowers the threshold.
TEST(LevelTable, ControlPassesItsLevelAndAbove) {
    LevelControl control;
    EXPECT_EQ(control.GetLevel(), Level::Info);
    EXPECT_FALSE(control.Enabled(Level::Debug));
    EXPECT_TRUE(control.Enabled(Level::Info));
    EXPECT_TRUE(control.Enabled(Level::Fatal));
    control.SetLevel(Level::Debug);
    EXPECT_TRUE(control.Enabled(Level::Debug));
}

// The file record is a bracketed local-time stamp with milliseconds, then the level text, the name
// and the message. The second case shows a zero millisecond field padded to .000 and an empty
// message still leaving the space after the name.
TEST_F(FixedZoneTest, FileRecordUsesLocalTime) {
    EXPECT_EQ(RenderFileRecord(k_instant, Level::Info, "verorize[4242]", "verorize list pd"),
              "[2024-05-01 13:45:07.123] [INFO] verorize[4242] verorize list pd\n");
    EXPECT_EQ(RenderFileRecord(k_instant - std::chrono::milliseconds(123), Level::Debug, "n", ""),
              "[2024-05-01 13:45:07.000] [DEBUG] n \n");
}

// A record is one line whatever its message holds: a forged second record, a
// carriage return or a terminal escape in a command line stays inside its own record.
TEST_F(FixedZoneTest, RecordsEscapeControlCharactersOfTheMessage) {
    struct Case {
        std::string message;
        std::string written;
    };
    // Newline, tab and carriage return get their short backslash forms, while ESC, NUL, BEL and
    // DEL become \xNN escapes. The fourth message is built with an explicit length of 9 so that
    // its embedded NUL is kept.
    const Case cases[] = {
        {"verorize list pd 0\n[2026-01-01 00:00:00] [INFO] x", "verorize list pd 0\\n[2026-01-01 00:00:00] [INFO] x"},
        {"a\tb\rc", "a\\tb\\rc"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0bel\a\x7f", 9), "nul\\x00bel\\x07\\x7f"},
        // Everything else stays as typed: backslashes, quotes, non-ASCII text.
        {"\\\\?\\scsi#disk \"grün\" \xff", "\\\\?\\scsi#disk \"grün\" \xff"},
    };
    // The file and console renderers escape the message the same way, so each case is checked
    // against both layouts.
    for (const Case& c : cases) {
        EXPECT_EQ(RenderFileRecord(k_instant, Level::Info, "verorize[1]", c.message),
                  "[2024-05-01 13:45:07.123] [INFO] verorize[1] " + c.written + "\n");
        EXPECT_EQ(RenderConsoleRecord(Level::Info, c.message), "\33[32m[INFO]\33[0m " + c.written + "\n");
    }
}

// The write-error line uses the same local-time stamp as file records, without brackets, followed
// by the reason.
TEST_F(FixedZoneTest, WriteErrorLineUsesLocalTime) {
    EXPECT_EQ(RenderWriteError(k_instant, "open /x: Permission denied"),
              "2024-05-01 13:45:07.123 write error: open /x: Permission denied\n");
}

// Backup names take the UTC stamp (11:45, while local time is 13:45), with a T separator and
// dashes in place of colons. The stamp goes before the last extension, or at the end when there is
// none, and the directory part is kept.
TEST_F(FixedZoneTest, BackupNameUsesUtc) {
    EXPECT_EQ(BackupName("/opt/OrvexRAID/logs/verorize.log", k_instant),
              "/opt/OrvexRAID/logs/verorize-2024-05-01T11-45-07.123.log");
    EXPECT_EQ(BackupName("verorize.log", k_instant), "verorize-2024-05-01T11-45-07.123.log");
    EXPECT_EQ(BackupName("/var/log/plain", k_instant), "/var/log/plain-2024-05-01T11-45-07.123");
}

// Console records have no timestamp: the level text sits between its colour escape and a reset,
// then comes the message.
TEST(ConsoleRecord, ColouredLevelThenMessage) {
    EXPECT_EQ(RenderConsoleRecord(Level::Info, "hello"), "\33[32m[INFO]\33[0m hello\n");
    EXPECT_EQ(RenderConsoleRecord(Level::Error, "bad"), "\33[31m[ERROR]\33[0m bad\n");
}

// IsBackupOf takes the live log path and a bare file name. It accepts only the same stem, a dash,
// a stamp in the BackupName layout with a digit in every digit place and three millisecond digits,
// and the same extension.
TEST(BackupRecognition, OnlyRotatedNamesOfTheSameLog) {
    const std::string log = "/logs/verorize.log";
    struct Case {
        const char* name;
        bool backup;
    };
    const Case cases[] = {
        {"verorize-2024-05-01T11-45-07.123.log", true},
        {"verorize.log", false},
        {"other-2024-05-01T11-45-07.123.log", false},
        {"verorize-2024-05-01T11-45-07.123.txt", false},
        {"verorize-2024-05-01 11-45-07.123.log", false},
        {"verorize-2024-05-01T11-45-07.12.log", false},
        {"verorize-x024-05-01T11-45-07.123.log", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBackupOf(log, c.name), c.backup) << c.name;
    }
}

}  // namespace
}  // namespace zqlog
