/*
 * Renders byte strings as double-quoted, escaped text for messages and checks UTF-8 validity.
 * QuoteText and IsValidUTF8 both walk the bytes, passing ASCII through directly and handing each
 * other lead byte to decode_utf8. decode_utf8 returns the code point and its width, or rejects the
 * sequence. QuoteText then keeps printable code points as their original bytes and escapes the
 * rest.
 */
#include "pkg/common/text.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

namespace common {

namespace {

struct Decoded {
    char32_t rune;
    std::size_t width;
};

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are invalid.
std::optional<Decoded> decode_utf8(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t width = 0;
    char32_t rune = 0;
    char32_t min_rune = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 and above never start a valid sequence; they and stray
    // continuation bytes fall to the rejection below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        width = 2;
        rune = lead & 0x1F;
        min_rune = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        width = 3;
        rune = lead & 0x0F;
        min_rune = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        width = 4;
        rune = lead & 0x07;
        min_rune = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is invalid, and no byte past the end is read.
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < width; ++i) {
        unsigned char cont = byte(pos + i);
        if ((cont & 0xC0) != 0x80) {
            return std::nullopt;
        }
        rune = (rune << 6) | (cont & 0x3F);
    }
    // The per-width minimum rejects overlong forms, e.g. E0 80 80 decodes to 0 and fails against
    // 0x800.
    if (rune < min_rune || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
        return std::nullopt;
    }
    return Decoded{rune, width};
}

// Non-ASCII code points shown escaped: controls, separators other than the ASCII
// blank, format characters and private use. Unassigned code points are not tracked
// and stay as they are.
bool is_printable(char32_t r) {
    // Code points up to U+00A0 arrive here only from multi-byte sequences, so this check covers
    // the C1 controls and the no-break space; U+00AD is the soft hyphen.
    if (r <= 0xA0 || r == 0xAD) {
        return false;
    }
    if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
        (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) ||
        r == 0xFFFE || r == 0xFFFF) {
        return false;
    }
    if ((r >= 0x0600 && r <= 0x0605) || r == 0x061C || r == 0x06DD || r == 0x070F || r == 0x180E) {
        return false;
    }
    if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000 || (r >= 0xE0000 && r <= 0xE007F)) {
        return false;
    }
    return true;
}

}  // namespace

std::string QuoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            ++pos;
            continue;
        }
        auto decoded = decode_utf8(text, pos);
        if (!decoded) {
            // A byte that does not start a valid sequence is escaped on its own and scanning
            // resumes at the next byte, so one bad byte does not hide the characters after it.
            out += fmt::format("\\x{:02x}", c);
            ++pos;
            continue;
        }
        if (is_printable(decoded->rune)) {
            out.append(text.substr(pos, decoded->width));
        } else if (decoded->rune < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(decoded->rune));
        } else {
            out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(decoded->rune));
        }
        pos += decoded->width;
    }
    out.push_back('"');
    return out;
}

bool IsValidUTF8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        auto decoded = decode_utf8(text, pos);
        if (!decoded) {
            return false;
        }
        pos += decoded->width;
    }
    return true;
}

std::string FormatList(const std::vector<std::string>& items) {
    return fmt::format("[{}]", fmt::join(items, " "));
}

}  // namespace common
