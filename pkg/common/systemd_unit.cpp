/*
 * Converts between filesystem paths and systemd unit-name form. EscapeUnitPath first reduces the
 * path to its non-empty components, then maps separators to dashes and hex-escapes other bytes.
 * UnescapeUnitPath reverses the mapping and always yields an absolute path.
 */
#include "pkg/common/systemd_unit.h"

#include <fmt/core.h>

namespace common {

namespace {

bool IsPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '.';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string EscapeUnitPath(std::string_view path) {
    // The path's components, without empty ones.
    std::string joined;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
        size_t start = i;
        while (i < path.size() && path[i] != '/') {
            ++i;
        }
        if (i > start) {
            if (!joined.empty()) {
                joined += '/';
            }
            joined.append(path.substr(start, i - start));
        }
    }
    if (joined.empty()) {
        return "-";
    }
    std::string out;
    for (size_t k = 0; k < joined.size(); ++k) {
        char c = joined[k];
        if (c == '/') {
            out += '-';
        } else if (IsPlain(c) && !(k == 0 && c == '.')) {
            out += c;
        } else {
            // Each byte is escaped separately, so a two-byte UTF-8 character becomes two \xNN
            // groups.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        }
    }
    return out;
}

std::string UnescapeUnitPath(std::string_view name) {
    if (name == "-") {
        return "/";
    }
    std::string out = "/";
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '-') {
            out += '/';
        } else if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexValue(name[i + 2]) >= 0 &&
                   HexValue(name[i + 3]) >= 0) {
            // Decodes only a complete backslash, x and two hex digits; i += 3 plus the loop's
            // increment skips all four characters.
            out += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

}  // namespace common
