#pragma once
// ID grammar: single IDs, inclusive ranges (0-3), comma lists (0-3,5), several such
// arguments, prefixed device ranges (/dev/nvme0-3) and the ID filters of the list
// commands. Pure functions: no I/O, nothing printed, nothing thrown.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/common/general_error.h"

namespace common {

// The most IDs one range of a filter list may expand to; the filters take no bounds,
// so this keeps a huge end value from costing memory or time.
inline constexpr std::uint64_t k_max_filter_range_ids = 65536;

// Parses a decimal integer with an optional leading sign into 64 bits. Errors quote
// the text: strconv.Atoi: parsing "abc": invalid syntax (or: value out of range).
GrammarResult<std::int64_t> Atoi(std::string_view text);

// Parses one ID and checks it against [min, max]. Errors: the parser's own, or
// "Out of range: Min=%d, Max=%d, Input=%d".
GrammarResult<std::uint32_t> RangedAtoi(std::string_view text, std::uint32_t min, std::uint32_t max);

// Expands one list element: "a-b" gives a..b ascending (error "Invalid ID range: ..."
// naming the element when reversed or outside [min, max]); else as RangedAtoi.
GrammarResult<std::vector<std::uint32_t>> ExpandRangeId(std::string_view text, std::uint32_t min,
                                                        std::uint32_t max);

// Expands a comma list element by element, in order, keeping duplicates. The first
// failing element (an empty one included) ends the call with its error.
GrammarResult<std::vector<std::uint32_t>> ExpandRangeIdList(std::string_view text, std::uint32_t min,
                                                            std::uint32_t max);

// Expands several comma-list arguments in order; duplicates are removed, keeping the
// order of first appearance. No arguments give an empty list.
GrammarResult<std::vector<std::uint32_t>> ExpandRangeIdListArgs(const std::vector<std::string>& args,
                                                                std::uint32_t min, std::uint32_t max);

// For the first prefix that the argument consists of (prefix + complete ID list),
// returns prefix + ID for each expanded ID (duplicates kept); otherwise the argument
// unchanged as a one-element list. Expansion errors come from ExpandRangeIdList.
GrammarResult<std::vector<std::string>> ExpandRangeArg(const std::vector<std::string>& prefixes,
                                                       std::string_view arg, std::uint32_t min,
                                                       std::uint32_t max);

// Reads ID filter items (anchored "a-b" ranges or signed numbers) into signed IDs
// without duplicates, in order of first appearance. A reversed range adds nothing.
// A bad item, a range of more than k_max_filter_range_ids IDs, or the range that
// takes the whole list past that many IDs, fails with the item's text as typed.
GrammarResult<std::vector<std::int32_t>> ParseRangedStr2Int32(const std::vector<std::string>& items);

// As ParseRangedStr2Int32 for unsigned IDs, except that any item containing
// digits-dash-digits is a range read from its digit runs (vd1-3 gives 1, 2, 3) and
// plain numbers take no sign.
GrammarResult<std::vector<std::uint32_t>> ParseRangedStr2Uint32(const std::vector<std::string>& items);

}  // namespace common
