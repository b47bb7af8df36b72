/*
 * Parses fstab text into entries. Each line loses a trailing CR and is split on spaces and tabs. A
 * line is skipped when it is empty or its first field starts with '#'. The first four fields are
 * unescaped by DecodeFstabField, and the 1-based line number is kept.
 */
#include "pkg/common/fstab.h"

#include <fmt/core.h>

namespace common {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        // Runs of blanks collapse, and leading or trailing blanks make no empty field.
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

}  // namespace

std::string DecodeFstabField(std::string_view field) {
    // Only these sequences decode, so "a\040b" gives "a b". Any other backslash, as in "\041", is
    // copied as is together with the bytes after it.
    static constexpr std::pair<std::string_view, char> k_escapes[] = {
        {"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}, {"\\\\", '\\'}};
    std::string out;
    size_t i = 0;
    while (i < field.size()) {
        bool decoded = false;
        if (field[i] == '\\') {
            for (const auto& [escape, c] : k_escapes) {
                if (field.substr(i, escape.size()) == escape) {
                    out += c;
                    i += escape.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) {
            out += field[i++];
        }
    }
    return out;
}

zqoutput::Result<std::vector<FstabEntry>> ParseFstab(std::string_view text) {
    std::vector<FstabEntry> entries;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // Counts every line, blank and comment lines too, so error numbers match the file's lines.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::vector<std::string_view> fields = SplitFields(line);
        // SplitFields never returns an empty field, so front() reads a byte. A '#' later on the
        // line is data, not a comment.
        if (fields.empty() || fields[0].front() == '#') {
            continue;
        }
        if (fields.size() < 2) {
            return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("fstab line {} has no mount point", number)));
        }
        FstabEntry entry;
        entry.spec = DecodeFstabField(fields[0]);
        entry.file = DecodeFstabField(fields[1]);
        // Missing third and fourth fields read as empty; fields past the fourth are ignored.
        entry.vfstype = fields.size() > 2 ? DecodeFstabField(fields[2]) : std::string();
        entry.mntops = fields.size() > 3 ? DecodeFstabField(fields[3]) : std::string();
        entry.line = number;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace common
