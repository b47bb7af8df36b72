/*
 * Implements the ID grammar as pure string functions. Atoi and RangedAtoi parse single numbers.
 * ExpandRangeId, ExpandRangeIdList and ExpandRangeIdListArgs build on each other to expand an
 * element, a comma list and several arguments, and ExpandRangeArg uses the list expander after
 * matching a device prefix. The two filter parsers share parse_filter_items, which caps range
 * sizes. Helpers read digits with saturation, so oversized numbers fail the bound checks instead
 * of wrapping.
 */
#include "pkg/common/ranges.h"

#include <limits>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "pkg/common/text.h"

namespace common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
    }
    return true;
}

// Reads a run of digits, saturating at the largest uint64: every caller only compares
// the value with 32-bit bounds, and a saturated value lies above all of them.
std::uint64_t saturating_digits(std::string_view digits) {
    constexpr std::uint64_t k_limit = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Stops before value * 10 + d could exceed the maximum, e.g. twenty nines trip this check
        // and the maximum is returned.
        if (value > (k_limit - d) / 10) {
            return k_limit;
        }
        value = value * 10 + d;
    }
    return value;
}

std::string number_error(std::string_view text, std::string_view reason) {
    return fmt::format("strconv.Atoi: parsing {}: {}", QuoteText(text), reason);
}

// "digits-digits" split into its two numbers; nullopt for any other shape.
struct DashRange {
    std::string_view start;
    std::string_view end;
};

// Splits at the first dash, so in "1-2-3" the end "2-3" is not all digits and the text is not a
// range. A signed number like "-5" leaves an empty start and is rejected as well.
std::optional<DashRange> split_dash_range(std::string_view text) {
    auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view start = text.substr(0, dash);
    std::string_view end = text.substr(dash + 1);
    if (!all_digits(start) || !all_digits(end)) {
        return std::nullopt;
    }
    return DashRange{start, end};
}

// An element of a prefixed ID list: digits, or digits-digits.
bool is_list_element(std::string_view piece) { return all_digits(piece) || split_dash_range(piece).has_value(); }

// True only when every comma-separated piece is a number or a dash range. An empty piece, as in
// "1,,2" or a trailing comma, makes it false.
bool is_complete_id_list(std::string_view text) {
    std::size_t begin = 0;
    while (true) {
        std::size_t comma = text.find(',', begin);
        std::string_view piece =
            text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        if (!is_list_element(piece)) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        begin = comma + 1;
    }
}

// Appends start..end (skipping IDs already seen) without letting the counter wrap
// at the type's maximum; the caller has already capped the span.
template <typename Id>
void append_range(std::vector<Id>& out, std::unordered_set<Id>& seen, std::int64_t start, std::int64_t end) {
    // The 64-bit counter lets end reach the type's maximum without the loop wrapping. The
    // narrowing cast is exact because start and end were already checked against the type's
    // bounds.
    for (std::int64_t id = start; id <= end; ++id) {
        auto value = static_cast<Id>(id);
        if (seen.insert(value).second) {
            out.push_back(value);
        }
    }
}

template <typename Id>
void append_one(std::vector<Id>& out, std::unordered_set<Id>& seen, Id value) {
    if (seen.insert(value).second) {
        out.push_back(value);
    }
}

// Every maximal run of ASCII digits in the text, in order.
std::vector<std::string_view> digit_runs(std::string_view text) {
    std::vector<std::string_view> runs;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t begin = i;
        while (i < text.size() && is_digit(text[i])) {
            ++i;
        }
        runs.push_back(text.substr(begin, i - begin));
    }
    return runs;
}

bool contains_digit(std::string_view text) {
    for (char c : text) {
        if (is_digit(c)) {
            return true;
        }
    }
    return false;
}

// True when the text holds digits, a dash and digits next to each other somewhere.
bool contains_dash_range(std::string_view text) {
    // Starts at 1 and stops before the last character so that both neighbours of the dash exist,
    // e.g. "vd1-3" matches at its dash while "-3" and "3-" do not.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '-' && is_digit(text[i - 1]) && is_digit(text[i + 1])) {
            return true;
        }
    }
    return false;
}

// A plain decimal number within [lo, hi]; `signed_ok` admits one leading sign.
std::optional<std::int64_t> parse_bounded(std::string_view text, bool signed_ok, std::int64_t lo, std::int64_t hi) {
    bool negative = false;
    if (signed_ok && !text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) {
        return std::nullopt;
    }
    std::uint64_t magnitude = saturating_digits(text);
    // Both bounds are 32-bit, so anything at or above 2^33 is out of range either way.
    if (magnitude >= (std::uint64_t{1} << 33)) {
        return std::nullopt;
    }
    std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (value < lo || value > hi) {
        return std::nullopt;
    }
    return value;
}

template <typename Id>
GrammarResult<std::vector<Id>> parse_filter_items(const std::vector<std::string>& items, bool anchored) {
    constexpr std::int64_t k_lo = std::numeric_limits<Id>::min();
    constexpr std::int64_t k_hi = std::numeric_limits<Id>::max();
    constexpr bool k_signed = std::numeric_limits<Id>::is_signed;

    std::vector<Id> out;
    std::unordered_set<Id> seen;
    for (const std::string& item : items) {
        // Signed filters accept only a whole "a-b" item as a range, so "-5" stays a negative
        // number. Unsigned filters take digits-dash-digits anywhere in the item, e.g. "vd1-3".
        bool range_form = anchored ? split_dash_range(item).has_value() : contains_dash_range(item);
        if (range_form) {
            auto runs = digit_runs(item);
            // The range is read from exactly two digit runs, so an unsigned item like "1-2-3",
            // which has three runs, fails.
            if (runs.size() != 2) {
                return GrammarFail(item);
            }
            // Digit runs carry no sign, so both ends are non-negative even for signed IDs.
            auto start = parse_bounded(runs[0], false, k_lo, k_hi);
            auto end = parse_bounded(runs[1], false, k_lo, k_hi);
            if (!start || !end) {
                return GrammarFail(item);
            }
            if (*start > *end) {
                continue;  // a reversed range selects nothing
            }
            // Checks the span before expanding, e.g. "0-65535" is 65536 IDs and passes, while
            // "0-65536" fails.
            if (static_cast<std::uint64_t>(*end - *start) + 1 > k_max_filter_range_ids) {
                return GrammarFail(item);
            }
            append_range(out, seen, *start, *end);
            // Only new IDs count because duplicates are skipped. E.g. "0-40000" followed by
            // "40000-80000" adds 40000 new IDs, reaching 80001 in all, so the second item fails.
            if (out.size() > k_max_filter_range_ids) {
                return GrammarFail(item);  // the whole list is capped as well as each range
            }
            continue;
        }
        // An item with no digit at all, such as "abc" or "-", fails here.
        if (!contains_digit(item)) {
            return GrammarFail(item);
        }
        auto value = parse_bounded(item, k_signed, k_lo, k_hi);
        if (!value) {
            return GrammarFail(item);
        }
        append_one(out, seen, static_cast<Id>(*value));
    }
    return out;
}

}  // namespace

GrammarResult<std::int64_t> Atoi(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // An empty text or a bare sign is invalid syntax, and the message quotes the text as given.
    if (digits.empty()) {
        return GrammarFail(number_error(text, "invalid syntax"));
    }
    // Like the reference parser, a digit overflow is reported as soon as it happens,
    // even when a bad character follows later.
    constexpr std::uint64_t k_cutoff = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : digits) {
        if (!is_digit(c)) {
            return GrammarFail(number_error(text, "invalid syntax"));
        }
        auto d = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + d;
    }
    // 2^63 is the magnitude of the most negative int64, so "-9223372036854775808" is accepted
    // while "9223372036854775808" is out of range.
    if (overflow || (!negative && magnitude >= k_cutoff) || (negative && magnitude > k_cutoff)) {
        return GrammarFail(number_error(text, "value out of range"));
    }
    if (negative) {
        // The minimum is returned directly because negating 2^63 as a signed value would overflow.
        return magnitude == k_cutoff ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

GrammarResult<std::uint32_t> RangedAtoi(std::string_view text, std::uint32_t min, std::uint32_t max) {
    auto parsed = Atoi(text);
    if (!parsed) {
        return tl::unexpected(parsed.error());
    }
    std::int64_t value = *parsed;
    // The bounds are compared in 64 bits, so input like "-1" fails the check instead of wrapping
    // to a large unsigned ID. The message shows the parsed value, e.g. Input=-1.
    if (value < static_cast<std::int64_t>(min) || value > static_cast<std::int64_t>(max)) {
        return GrammarFail(fmt::format("Out of range: Min={}, Max={}, Input={}", min, max, value));
    }
    return static_cast<std::uint32_t>(value);
}

GrammarResult<std::vector<std::uint32_t>> ExpandRangeId(std::string_view text, std::uint32_t min,
                                                        std::uint32_t max) {
    // Only digits-dash-digits is a range; "-3" or "+5" falls through to RangedAtoi, where a sign
    // is allowed and then bound-checked.
    if (auto range = split_dash_range(text)) {
        std::uint64_t start = saturating_digits(range->start);
        std::uint64_t end = saturating_digits(range->end);
        // Saturated ends lie above any 32-bit max, so oversized digits fail here. A range is never
        // clipped: with min 0 and max 7, "5-9" fails as a whole.
        if (start > end || start < min || end > max) {
            return GrammarFail(fmt::format("Invalid ID range: Min={}, Max={}, Input={}", min, max, text));
        }
        std::vector<std::uint32_t> ids;
        ids.reserve(static_cast<std::size_t>(end - start + 1));
        // 64-bit counter: an end equal to the largest uint32 must not wrap.
        for (std::uint64_t id = start; id <= end; ++id) {
            ids.push_back(static_cast<std::uint32_t>(id));
        }
        return ids;
    }
    auto id = RangedAtoi(text, min, max);
    if (!id) {
        return tl::unexpected(id.error());
    }
    return std::vector<std::uint32_t>{*id};
}

GrammarResult<std::vector<std::uint32_t>> ExpandRangeIdList(std::string_view text, std::uint32_t min,
                                                            std::uint32_t max) {
    std::vector<std::uint32_t> ids;
    std::size_t begin = 0;
    while (true) {
        // Each piece between commas, including the empty one in "1,,2", goes to ExpandRangeId,
        // whose parse reports an empty text as invalid syntax.
        std::size_t comma = text.find(',', begin);
        std::string_view piece =
            text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        auto expanded = ExpandRangeId(piece, min, max);
        if (!expanded) {
            return tl::unexpected(expanded.error());
        }
        ids.insert(ids.end(), expanded->begin(), expanded->end());
        if (comma == std::string_view::npos) {
            return ids;
        }
        begin = comma + 1;
    }
}

GrammarResult<std::vector<std::uint32_t>> ExpandRangeIdListArgs(const std::vector<std::string>& args,
                                                                std::uint32_t min, std::uint32_t max) {
    std::vector<std::uint32_t> ids;
    std::unordered_set<std::uint32_t> seen;
    for (const std::string& arg : args) {
        auto expanded = ExpandRangeIdList(arg, min, max);
        if (!expanded) {
            return tl::unexpected(expanded.error());
        }
        for (std::uint32_t id : *expanded) {
            // Duplicates are removed across all arguments, e.g. "1-3" and "2,5" give 1, 2, 3, 5.
            append_one(ids, seen, id);
        }
    }
    return ids;
}

GrammarResult<std::vector<std::string>> ExpandRangeArg(const std::vector<std::string>& prefixes,
                                                       std::string_view arg, std::uint32_t min,
                                                       std::uint32_t max) {
    for (const std::string& prefix : prefixes) {
        if (!arg.starts_with(prefix)) {
            continue;
        }
        std::string_view list = arg.substr(prefix.size());
        // When the rest after a prefix is not a complete ID list, the next prefix is tried; if
        // none fits, the argument is returned unchanged. E.g. "/dev/nvme0n1" with prefix
        // "/dev/nvme" leaves "0n1" and passes through.
        if (!is_complete_id_list(list)) {
            continue;
        }
        auto ids = ExpandRangeIdList(list, min, max);
        if (!ids) {
            return tl::unexpected(ids.error());
        }
        std::vector<std::string> devices;
        devices.reserve(ids->size());
        for (std::uint32_t id : *ids) {
            // IDs are written back in plain decimal, so "/dev/nvme00-01" becomes "/dev/nvme0" and
            // "/dev/nvme1".
            devices.push_back(fmt::format("{}{}", prefix, id));
        }
        return devices;
    }
    return std::vector<std::string>{std::string(arg)};
}

GrammarResult<std::vector<std::int32_t>> ParseRangedStr2Int32(const std::vector<std::string>& items) {
    return parse_filter_items<std::int32_t>(items, true);
}

GrammarResult<std::vector<std::uint32_t>> ParseRangedStr2Uint32(const std::vector<std::string>& items) {
    return parse_filter_items<std::uint32_t>(items, false);
}

}  // namespace common
