// Fuzzes the ID parsers: single IDs, ranges, comma lists, several arguments and the
// unbounded filter lists. The first byte picks the bounds; the rest is the text.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "pkg/common/ranges.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

// Inclusive limits handed to every ranged parser in one run.
struct Bounds {
    std::uint32_t min;
    std::uint32_t max;
};

// The callers' bounds, plus a window at the top of the type to catch wrap-around.
constexpr std::uint32_t k_top = std::numeric_limits<std::uint32_t>::max();
// {5, 2} has min above max, so any ID a ranged parser returns for it fails the bounds checks.
constexpr std::array<Bounds, 7> k_bounds = {{
    {0, 31}, {0, 33}, {0, 4}, {0, 3}, {0, 127}, {k_top - 200, k_top}, {5, 2},
}};

// A set drops repeats, so a set smaller than the list means some ID appeared twice.
template <typename Id>
void check_unique(const std::vector<Id>& ids) {
    std::set<Id> seen(ids.begin(), ids.end());
    fuzzcommon::check(seen.size() == ids.size(), "duplicate ID after de-duplication");
}

// A failed filter parse must name one input item verbatim as its message. A success must hold no
// repeats and at most k_max_filter_range_ids IDs per item.
template <typename Id>
void check_filter(const common::GrammarResult<std::vector<Id>>& got, const std::vector<std::string>& items) {
    if (!got) {
        bool names_item = std::find(items.begin(), items.end(), got.error().ErrorMessage) != items.end();
        fuzzcommon::check(names_item, "filter error is not one of the items");
        return;
    }
    check_unique(*got);
    fuzzcommon::check(got->size() <= items.size() * common::k_max_filter_range_ids, "filter result too large");
}

}  // namespace

// Empty input is skipped because data[0] is needed to pick the bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Bounds bounds = k_bounds[data[0] % k_bounds.size()];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto in_bounds = [&](std::uint32_t id) { return id >= bounds.min && id <= bounds.max; };

    // Any text RangedAtoi accepts must also parse through Atoi to the same number.
    auto atoi = common::Atoi(text);
    auto one = common::RangedAtoi(text, bounds.min, bounds.max);
    if (one) {
        fuzzcommon::check(in_bounds(*one), "RangedAtoi out of bounds");
        fuzzcommon::check(atoi && *atoi == *one, "RangedAtoi disagrees with Atoi");
    }

    // ExpandRangeId results must be ascending as well as in bounds.
    auto element = common::ExpandRangeId(text, bounds.min, bounds.max);
    if (element) {
        fuzzcommon::check(std::all_of(element->begin(), element->end(), in_bounds), "ExpandRangeId out of bounds");
        fuzzcommon::check(std::is_sorted(element->begin(), element->end()), "ExpandRangeId not ascending");
    }

    // The comma list is checked only for bounds, not for order or repeats.
    auto list = common::ExpandRangeIdList(text, bounds.min, bounds.max);
    if (list) {
        fuzzcommon::check(std::all_of(list->begin(), list->end(), in_bounds), "ExpandRangeIdList out of bounds");
    }

    // Newlines split the text into several arguments, and their combined result must hold no
    // repeats.
    const auto args = fuzzcommon::split_lines(text);
    auto several = common::ExpandRangeIdListArgs(args, bounds.min, bounds.max);
    if (several) {
        fuzzcommon::check(std::all_of(several->begin(), several->end(), in_bounds), "Args out of bounds");
        check_unique(*several);
    }

    // The filter parsers take no bounds, so they are checked against the per-item size cap
    // instead.
    check_filter(common::ParseRangedStr2Int32(args), args);
    check_filter(common::ParseRangedStr2Uint32(args), args);
    return 0;
}
