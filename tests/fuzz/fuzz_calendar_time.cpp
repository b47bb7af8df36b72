// Fuzzes the time texts typed on the command line: the strict UTC date-time of the
// event list (--start-time/--end-time), the consistency-check schedule
// (`schedule_mode <mode> [yyyy/MM/dd hh]`) with its words, and the local date of the
// event deletion. Input: lines; the first is the date-time, the rest the schedule
// words (the first line again is the deletion's date). Runs in a zone with summer
// time, where local times can be missing or doubled.
//
// Invariants: an accepted UTC date-time prints back to the same text; an accepted
// schedule start is that local hour of that day (or, in the hour the clocks skip,
// the hour after), never before 1970; the words print back to themselves.

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "internal/subcmd/calendar_time.h"
#include "internal/subcmd/consistency_check_words.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

using fuzzcommon::check;
namespace calendar = subcmd::calendar;
namespace cc = subcmd::cc;

void CheckUtc(const std::string& text) {
    auto seconds = calendar::ParseUtcDateTime(text);
    if (!seconds) {
        return;
    }
    check(*seconds >= 0, "a UTC date-time before 1970 was accepted");
    const std::time_t t = static_cast<std::time_t>(*seconds);
    std::tm tm{};
    check(gmtime_r(&t, &tm) != nullptr, "an accepted UTC date-time has no calendar form");
    const std::string back = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    check(back == text, "an accepted UTC date-time does not print back to itself");
}

// Decimal as the schedule parser takes it (optional sign, digits only).
bool Field(const std::string& text, long long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && text.find_first_of(" \t\n\v\f\r") == std::string::npos;
}

void CheckSchedule(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return;
    }
    auto setting = cc::ParseScheduleSetting(args);
    if (!setting) {
        check(!setting.error().message().empty(), "a schedule error without a message");
        return;
    }
    check(cc::ScheduleModeText(setting->mode) == args[1], "the mode word does not print back");
    if (!cc::ScheduleModeNeedsStart(setting->mode)) {
        check(args.size() == 2 && setting->base_epoch == 0, "a mode without a start has one");
        return;
    }
    check(args.size() == 4, "a start taken from the wrong number of words");
    const std::vector<std::string> pieces = calendar::SplitAll(args[2], '/');
    check(pieces.size() == 3, "a start date without three fields");
    long long year = 0, month = 0, day = 0, hour = 0;
    check(Field(pieces[0], year) && Field(pieces[1], month) && Field(pieces[2], day) && Field(args[3], hour),
          "a start with a field that is no decimal");
    check(month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23,
          "a start field out of range was accepted");
    const std::time_t t = static_cast<std::time_t>(setting->base_epoch);
    std::tm tm{};
    check(localtime_r(&t, &tm) != nullptr, "an accepted start has no calendar form");
    check(tm.tm_year + 1900LL == year && tm.tm_mon + 1 == month && tm.tm_mday == day,
          "an accepted start falls on another day");
    check(tm.tm_hour == hour || tm.tm_hour == hour + 1, "an accepted start falls in another hour");
    check(tm.tm_min == 0 && tm.tm_sec == 0, "an accepted start is not on the hour");
}

// The deletion's date "yyyy/mm/dd": local midnight, months and days rolling over.
void CheckDeletionDate(const std::string& date) {
    const std::vector<std::string> pieces = calendar::SplitAll(date, '/');
    long long fields[3] = {};
    if (pieces.size() != 3 || !Field(pieces[0], fields[0]) || !Field(pieces[1], fields[1]) ||
        !Field(pieces[2], fields[2])) {
        return;
    }
    for (long long f : fields) {
        if (f < INT32_MIN || f > INT32_MAX) {
            return;
        }
    }
    auto midnight = calendar::LocalCivilTime(fields[0], fields[1], fields[2], 0);
    if (!midnight) {
        return;
    }
    check(midnight->seconds >= 0, "a local time before 1970 was accepted");
    const std::time_t t = static_cast<std::time_t>(midnight->seconds);
    std::tm tm{};
    check(localtime_r(&t, &tm) != nullptr && tm.tm_mday == midnight->mday, "the day of a local time is off");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Summer time starts at 02:00 and ends at 03:00 local time in this zone.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines =
        fuzzcommon::split_lines(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckUtc(lines[0]);
    CheckDeletionDate(lines[0]);
    std::vector<std::string> words(lines.begin() + 1, lines.end());
    if (!words.empty()) {
        words.insert(words.begin(), "schedule_mode");
        CheckSchedule(words);
    }
    for (const auto& line : lines) {
        if (auto mode = cc::ScheduleModeOfWord(line)) {
            check(cc::ScheduleModeText(*mode) == line, "a mode word does not print back");
        }
        if (auto policy = cc::PolicyOfWord(line)) {
            check(cc::PolicyText(*policy) == line, "a policy word does not print back");
        }
    }
    return 0;
}
