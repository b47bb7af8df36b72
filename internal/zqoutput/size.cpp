/*
 * Converts between byte counts and human-readable sizes. SizeText and SizeTextIEC scale a count to
 * one of seven units in powers of 1000 or 1024, rounded to one decimal. ParseSize reads a leading
 * number with its commas dropped, then matches the trimmed, lower-cased rest exactly against a
 * table of unit names and multiplies. Failures come back as plain statuses.
 */
#include "internal/zqoutput/size.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

namespace zqoutput {

namespace {

using UnitList = std::array<std::string_view, 7>;

constexpr UnitList k_decimal_units = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
constexpr UnitList k_iec_units = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};

constexpr uint64_t k_kilo = 1000;
constexpr uint64_t k_kibi = 1024;

constexpr uint64_t power(uint64_t base, int exp) {
    uint64_t v = 1;
    for (int i = 0; i < exp; ++i) {
        v *= base;
    }
    return v;
}

struct UnitFactor {
    std::string_view name;
    uint64_t factor;
};

// Names are matched after lower-casing, so "KB" and "kb" both mean 1000; the empty name reads a
// bare number as bytes. The largest factor, 1024^6 = 2^60, fits uint64_t.
constexpr std::array<UnitFactor, 26> k_parse_units = {{
    {"", 1},
    {"b", 1},
    {"k", power(k_kilo, 1)},
    {"kb", power(k_kilo, 1)},
    {"ki", power(k_kibi, 1)},
    {"kib", power(k_kibi, 1)},
    {"m", power(k_kilo, 2)},
    {"mb", power(k_kilo, 2)},
    {"mi", power(k_kibi, 2)},
    {"mib", power(k_kibi, 2)},
    {"g", power(k_kilo, 3)},
    {"gb", power(k_kilo, 3)},
    {"gi", power(k_kibi, 3)},
    {"gib", power(k_kibi, 3)},
    {"t", power(k_kilo, 4)},
    {"tb", power(k_kilo, 4)},
    {"ti", power(k_kibi, 4)},
    {"tib", power(k_kibi, 4)},
    {"p", power(k_kilo, 5)},
    {"pb", power(k_kilo, 5)},
    {"pi", power(k_kibi, 5)},
    {"pib", power(k_kibi, 5)},
    {"e", power(k_kilo, 6)},
    {"eb", power(k_kilo, 6)},
    {"ei", power(k_kibi, 6)},
    {"eib", power(k_kibi, 6)},
}};

// 2^64 as a double: the first product that no longer fits a byte count.
constexpr double k_two_pow_64 = 18446744073709551616.0;

// Example: 1500 in base 1000 gives e = 1 and v = floor(15.5)/10 = 1.5, so "1.5 kB"; 99999 gives v
// = floor(1000.49)/10 = 100, so "100 kB". The largest uint64_t gives e = 6 in both bases, so
// units.at stays within the seven names.
std::string size_text(uint64_t bytes, double base, const UnitList& units) {
    if (bytes < 10) {
        return fmt::format("{} B", bytes);
    }
    const auto count = static_cast<double>(bytes);
    const double e = std::floor(std::log(count) / std::log(base));
    const double v = std::floor(count / std::pow(base, e) * 10 + 0.5) / 10;
    const std::string_view unit = units.at(static_cast<std::size_t>(e));
    if (v < 10) {
        return fmt::format("{:.1f} {}", v, unit);
    }
    return fmt::format("{:.0f} {}", v, unit);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Length in bytes of the leading run of decimal digits (any script), points and commas.
std::size_t number_run_length(std::string_view text) {
    const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto* p = start;
    const auto* end = start + text.size();
    while (p < end) {
        // Points and commas are counted without decoding. No sign is ever part of the run, so "-1"
        // leaves it empty.
        if (*p == '.' || *p == ',') {
            ++p;
            continue;
        }
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
        // Digits of other scripts join the run, but from_chars reads only ASCII digits, so such
        // text fails as invalid syntax in read_number.
        if (n <= 0 || utf8proc_category(cp) != UTF8PROC_CATEGORY_ND) {
            break;
        }
        p += n;
    }
    return static_cast<std::size_t>(p - start);
}

// Lower-cases every code point; undecodable bytes are kept as they are.
std::string lower(std::string_view text) {
    std::string out;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
        if (n <= 0) {
            out.push_back(static_cast<char>(*p));
            ++p;
            continue;
        }
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
        p += n;
    }
    return out;
}

Result<double> read_number(const std::string& num) {
    double value = 0;
    const char* first = num.data();
    const char* last = first + num.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
    // Out of range is reported only when every character was consumed; a number with trailing
    // characters is reported as invalid syntax instead.
    if (ec == std::errc::result_out_of_range && ptr == last) {
        return Fail(Status::Plain(fmt::format("strconv.ParseFloat: parsing \"{}\": value out of range", num)));
    }
    // An empty string or a second point ("1.2.3") ends here; the wording follows Go's
    // strconv.ParseFloat.
    if (ec != std::errc() || ptr != last) {
        return Fail(Status::Plain(fmt::format("strconv.ParseFloat: parsing \"{}\": invalid syntax", num)));
    }
    return value;
}

}  // namespace

std::string SizeText(uint64_t bytes) { return size_text(bytes, 1000.0, k_decimal_units); }

std::string SizeTextIEC(uint64_t bytes) { return size_text(bytes, 1024.0, k_iec_units); }

Result<uint64_t> ParseSize(std::string_view text) {
    const std::size_t run = number_run_length(text);
    std::string num;
    // Commas are dropped wherever they sit: "1,5" reads as 15.
    for (char c : text.substr(0, run)) {
        if (c != ',') {
            num.push_back(c);
        }
    }
    const Result<double> number = read_number(num);
    if (!number) {
        return Fail(number.error());
    }

    // Example: "1.5 KiB" leaves " KiB", trimmed and lower-cased to "kib", giving 1.5 × 1024 =
    // 1536.
    std::string_view rest = text.substr(run);
    while (!rest.empty() && is_space(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && is_space(rest.back())) {
        rest.remove_suffix(1);
    }
    const std::string unit = lower(rest);
    for (const UnitFactor& u : k_parse_units) {
        if (u.name == unit) {
            const double bytes = *number * static_cast<double>(u.factor);
            // Every double below 2^64 converts to uint64_t without overflow; the cast drops any
            // fraction, so "1.5" gives 1.
            if (bytes >= k_two_pow_64) {
                return Fail(Status::Plain(fmt::format("too large: {}", text)));
            }
            return static_cast<uint64_t>(bytes);
        }
    }
    // The message shows the trimmed, lower-cased unit, not the text as given.
    return Fail(Status::Plain(fmt::format("unhandled size name: {}", unit)));
}

}  // namespace zqoutput
