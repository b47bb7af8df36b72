#include "internal/zqoutput/time_text.h"

#include <fmt/format.h>

#include <ctime>

namespace zqoutput {

std::string InstantText(int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r fails for years outside int; the bare number still tells the reader something.
    if (static_cast<int64_t>(t) != seconds || localtime_r(&t, &local) == nullptr) {
        return fmt::format("{}", seconds);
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
