#pragma once
// Attribute/value tables of the edit commands: checking a pair, the help appendix,
// shell completion and the drive-group placeholder. Attribute names are always
// listed in table order (the order the table was written in), so messages, help and
// completion are stable.

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The placeholder value that ReplaceExistIDs swaps for the existing drive-group IDs.
inline constexpr std::string_view k_dg_id_placeholder = "<DG_ID>";

// One attribute and its allowed values, in the order they are offered.
struct AttrEntry {
    std::string name;
    std::vector<std::string> values;
};

// An attribute table in table order. Names are unique; lookups take the first match.
using AttrTable = std::vector<AttrEntry>;

// Completion directives of the shell-completion protocol.
enum class CompDirective : int {
    k_no_space = 2,
    k_no_file_comp = 4,
};

// Completion candidates plus the directive for the shell.
struct Completion {
    std::vector<std::string> candidates;
    CompDirective directive = CompDirective::k_no_file_comp;

    bool operator==(const Completion&) const = default;
};

// True when `value` equals the allowed value byte for byte (case-sensitive).
bool IsValidVal(std::string_view value, std::string_view allowed);

// Checks args[0] as attribute and args[1] as value (missing elements read as ""):
// "" when allowed, else "Invalid %s value: %s (Expects: %v)" or
// "Unknown attribute: %s (Expects: %v)".
std::string CheckValidAttr(const AttrTable& table, const std::vector<std::string>& args);

// The "<Attribute> <Value>:" help appendix: one block per attribute, values aligned
// under the first one, blocks separated by an empty line.
std::string GenerateValidAttrStr(const AttrTable& table);

// Candidates for the word being completed after the object ID: attribute names when
// no word is typed yet, the values of a known attribute after one word, else none.
Completion CompleteValidAttr(const AttrTable& table, const std::vector<std::string>& args,
                             std::string_view to_complete);

// Replaces every "<DG_ID>" value in place by `dg_ids` (appended after the other
// values, in the order given); an empty list just removes the placeholder.
void ReplaceExistIDs(AttrTable& table, const std::vector<std::string>& dg_ids);

}  // namespace common
