#include "pkg/common/attributes.h"

#include <algorithm>

#include <fmt/format.h>

#include "pkg/common/args.h"
#include "pkg/common/text.h"

namespace common {

namespace {

const AttrEntry* find_attr(const AttrTable& table, std::string_view name) {
    for (const AttrEntry& entry : table) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<std::string> attr_names(const AttrTable& table) {
    std::vector<std::string> names;
    names.reserve(table.size());
    for (const AttrEntry& entry : table) {
        names.push_back(entry.name);
    }
    return names;
}

std::string arg_or_empty(const std::vector<std::string>& args, std::size_t index) {
    return index < args.size() ? args[index] : std::string();
}

}  // namespace

bool IsValidVal(std::string_view value, std::string_view allowed) { return value == allowed; }

std::string CheckValidAttr(const AttrTable& table, const std::vector<std::string>& args) {
    // Callers check the count first; a short list is read as empty texts rather
    // than trusted blindly.
    std::string attr = arg_or_empty(args, 0);
    std::string value = arg_or_empty(args, 1);
    const AttrEntry* entry = find_attr(table, attr);
    if (entry == nullptr) {
        return fmt::format("Unknown attribute: {} (Expects: {})", attr, FormatList(attr_names(table)));
    }
    for (const std::string& allowed : entry->values) {
        if (IsValidVal(value, allowed)) {
            return {};
        }
    }
    return fmt::format("Invalid {} value: {} (Expects: {})", attr, value, FormatList(entry->values));
}

std::string GenerateValidAttrStr(const AttrTable& table) {
    std::string out = "\n<Attribute> <Value>:";
    for (const AttrEntry& entry : table) {
        out += '\n';
        for (std::size_t i = 0; i < entry.values.size(); ++i) {
            if (i == 0) {
                out += fmt::format("  {}: {}\n", entry.name, entry.values[i]);
            } else {
                out += fmt::format("{}{}\n", std::string(entry.name.size() + 4, ' '), entry.values[i]);
            }
        }
    }
    return out;
}

Completion CompleteValidAttr(const AttrTable& table, const std::vector<std::string>& args,
                             std::string_view to_complete) {
    if (args.empty()) {
        return {GetAllMatchedPrefix(attr_names(table), to_complete), CompDirective::k_no_file_comp};
    }
    if (args.size() == 1) {
        if (const AttrEntry* entry = find_attr(table, args[0])) {
            if (to_complete.empty()) {
                return {entry->values, CompDirective::k_no_file_comp};
            }
            return {GetAllMatchedPrefix(entry->values, to_complete), CompDirective::k_no_space};
        }
    }
    return {{}, CompDirective::k_no_file_comp};
}

void ReplaceExistIDs(AttrTable& table, const std::vector<std::string>& dg_ids) {
    for (AttrEntry& entry : table) {
        std::vector<std::string>& values = entry.values;
        // Only the table's own values are walked: the appended IDs come from the
        // daemon and are never placeholders, and re-walking them would loop forever
        // if one were.
        std::size_t limit = values.size();
        for (std::size_t i = 0; i < limit; ++i) {
            if (values[i] != k_dg_id_placeholder) {
                continue;
            }
            // The list's last value fills the slot; with the placeholder written last,
            // as the tables are, the IDs simply take its place.
            values[i] = values.back();
            values.pop_back();
            limit = std::min(limit, values.size());
            values.insert(values.end(), dg_ids.begin(), dg_ids.end());
        }
    }
}

}  // namespace common
