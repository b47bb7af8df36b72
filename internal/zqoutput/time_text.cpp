#include "internal/zqoutput/time_text.h"

#include <fmt/format.h>

#include <ctime>
#include <optional>
#include <utility>

namespace zqoutput {

namespace {

char* put_digits(char* p, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// What strftime makes of "%Y-%m-%d %H:%M:%S %z %Z", written directly for the usual
// case (four-digit year, a named zone): for an event log of ten thousand lines,
// strftime alone costs more than the rest of each line. nullopt leaves the rest to strftime.
std::optional<std::string> FastInstantText(const std::tm& local) {
    const int year = local.tm_year + 1900;
    const long offset = local.tm_gmtoff;
    constexpr long k_max_offset = 24 * 3600;
    if (year < 1000 || year > 9999 || local.tm_zone == nullptr || local.tm_zone[0] == '\0' || offset <= -k_max_offset ||
        offset >= k_max_offset) {
        return std::nullopt;
    }
    // The offset is whole minutes, the seconds of old local mean times cut off.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[26];
    char* p = put_digits(buf, year, 4);
    *p++ = '-';
    p = put_digits(p, local.tm_mon + 1, 2);
    *p++ = '-';
    p = put_digits(p, local.tm_mday, 2);
    *p++ = ' ';
    p = put_digits(p, local.tm_hour, 2);
    *p++ = ':';
    p = put_digits(p, local.tm_min, 2);
    *p++ = ':';
    p = put_digits(p, local.tm_sec, 2);
    *p++ = ' ';
    *p++ = offset < 0 ? '-' : '+';
    p = put_digits(p, static_cast<int>(minutes / 60 * 100 + minutes % 60), 4);
    *p++ = ' ';
    std::string text(buf, p);
    text += local.tm_zone;
    return text;
}

}  // namespace

std::string InstantText(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fails for years outside int; the bare number still tells the reader something.
    if (static_cast<int64_t>(t) != seconds || localtime_r(&t, &local) == nullptr) {
        return fmt::format("{}", seconds);
    }
    if (auto text = FastInstantText(local)) {
        return std::move(*text);
    }
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z %Z", &local);
    if (n == 0) {
        return fmt::format("{}", seconds);
    }
    return std::string(buf, n);
}

std::string TimeText(int64_t seconds) {
    if (seconds == 0) {
        return {};
    }
    return InstantText(seconds);
}

}  // namespace zqoutput
