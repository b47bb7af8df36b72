/*
 * Turns rows of cells into a box-drawn text table and supplies the pieces it uses: cell forms per
 * value type, signed-number abbreviation, title display form, word wrapping and terminal width.
 * RenderTableCells first builds the display titles. It then wraps every cell and splits it into
 * lines, widening each column to its widest title or line. Only after that does it write the
 * borders, title row and data rows, padding each line to its column width. Text is read as UTF-8
 * through utf8proc, and undecodable bytes are carried through unchanged.
 */
#include "internal/zqoutput/table.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>

namespace zqoutput {

namespace {

constexpr std::string_view k_whitespace = " \t\n\v\f\r";
constexpr std::string_view k_vertical = "│";
constexpr std::string_view k_horizontal = "─";

bool is_ascii_space(char c) { return k_whitespace.find(c) != std::string_view::npos; }

// Digits and the blank are the only neighbours that let a '.' in a title survive.
bool is_num_or_space(utf8proc_int32_t cp) { return (cp >= '0' && cp <= '9') || cp == ' '; }

// Splits UTF-8 text into code points; an undecodable byte stays a unit of its own
// (recorded as a negative value so that it is written back unchanged).
std::vector<utf8proc_int32_t> decode(std::string_view text) {
    std::vector<utf8proc_int32_t> out;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    auto left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            // Byte b is stored as -b-1 (0 gives -1, 255 gives -256), which cannot collide with a
            // decoded code point because those are never negative. encode_into reverses it.
            out.push_back(-static_cast<utf8proc_int32_t>(*p) - 1);
            n = 1;
        } else {
            out.push_back(cp);
        }
        p += n;
        left -= n;
    }
    return out;
}

void encode_into(std::string& out, utf8proc_int32_t cp) {
    if (cp < 0) {
        out.push_back(static_cast<char>(-(cp + 1)));
        return;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_ascii_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::vector<std::string> split_fields(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII whitespace separate words and are dropped, so "a  b\tc" gives three words
        // and leading or trailing blanks give none.
        while (i < text.size() && is_ascii_space(text[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) {
            ++i;
        }
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
    return words;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        // A trailing newline yields a final empty line, and an empty text yields one empty line,
        // so every cell has at least one line.
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out.append(piece);
    }
    return out;
}

void append_padded(std::string& out, const std::string& text, int width, bool right_aligned) {
    // Text already wider than the column gets no padding rather than a negative count.
    const auto pad = static_cast<std::size_t>(std::max(0, width - DisplayWidth(text)));
    if (right_aligned) {
        out.append(pad, ' ');
        out.append(text);
    } else {
        out.append(text);
        out.append(pad, ' ');
    }
}

std::string border_line(const std::vector<int>& widths) {
    std::string out(k_vertical);
    for (int w : widths) {
        // The two extra dashes per column cover the single blank written on each side of every
        // cell.
        out += repeat(k_horizontal, static_cast<std::size_t>(w) + 2);
        out += k_vertical;
    }
    out += '\n';
    return out;
}

}  // namespace

TableCell MakeCell(std::string_view text) { return {std::string(text), false}; }

TableCell MakeCell(const std::string& text) { return {text, false}; }

TableCell MakeCell(const char* text) { return {text == nullptr ? std::string() : std::string(text), false}; }

TableCell MakeCell(bool value) { return {value ? "Yes" : "No", false}; }

// Signed values are abbreviated and right-aligned, while unsigned ones are printed in full and
// left-aligned.
TableCell MakeCell(int32_t value) { return {AbbreviateSigned(value), true}; }

TableCell MakeCell(int64_t value) { return {AbbreviateSigned(value), true}; }

TableCell MakeCell(uint32_t value) { return {fmt::format("{}", value), false}; }

TableCell MakeCell(uint64_t value) { return {fmt::format("{}", value), false}; }

std::string AbbreviateSigned(int64_t value) {
    // The magnitude as unsigned, so that the most negative value has one too.
    const uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
    if (magnitude < 1000) {
        return fmt::format("{}", value);
    }
    static constexpr std::string_view k_units[] = {"K", "M", "B", "T"};
    const std::string digits = fmt::format("{}", magnitude);
    // Counts digit groups of three, rounded up: 1500 has four digits and two groups, and 1234567
    // has seven digits and three groups. Magnitudes under 1000 returned earlier, so groups is at
    // least 2.
    const std::size_t groups = (digits.size() + 2) / 3;
    // Two groups map to K and five to T. Six or more groups, from 10^15 up, have no unit and print
    // plainly.
    if (groups - 2 >= std::size(k_units)) {
        return fmt::format("{}", value);
    }
    // The leading group holds 1 to 3 digits, and one more digit follows the point, cut rather than
    // rounded: 1500 gives "1.5K", 1999 gives "1.9K" and -1234567 gives "-1.2M".
    const std::size_t lead = digits.size() - (groups - 1) * 3;
    return fmt::format("{}{}.{}{}", value < 0 ? "-" : "", digits.substr(0, lead), digits[lead], k_units[groups - 2]);
}

std::string HeaderDisplayForm(std::string_view header) {
    std::vector<utf8proc_int32_t> cps = decode(header);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        // Example: "Dev_Path" becomes "DEV PATH". "v1.5" keeps its point because digits surround
        // it, while "a.b" gives "A B".
        if (cps[i] == '_') {
            cps[i] = ' ';
        } else if (cps[i] == '.') {
            // A point inside a number ("1.5") or next to blanks is kept.
            const bool odd_before = i != 0 && !is_num_or_space(cps[i - 1]);
            const bool odd_after = i + 1 != cps.size() && !is_num_or_space(cps[i + 1]);
            if (odd_before || odd_after) {
                cps[i] = ' ';
            }
        }
    }
    std::string spaced;
    for (utf8proc_int32_t cp : cps) {
        encode_into(spaced, cp);
    }
    // Blanks made from leading or trailing '_' or '.', and the blank RenderTableCells adds after
    // the row count, are trimmed before upper-casing. Undecodable bytes bypass utf8proc_toupper.
    std::string out;
    for (utf8proc_int32_t cp : decode(trim(spaced))) {
        encode_into(out, cp < 0 ? cp : utf8proc_toupper(cp));
    }
    return out;
}

std::string WrapCellText(const std::string& text, int limit) {
    if (limit <= 0 || text.size() <= static_cast<std::size_t>(limit)) {
        return text;
    }
    // A text with a line break anywhere but at its end is returned as it stands.
    if (text.find('\n') != std::string::npos) {
        if (text.back() != '\n') {
            return text;
        }
        // A trailing line break is taken as a two-byte "\r\n" ending.
        return WrapCellText(text.substr(0, text.size() - 2), limit);
    }
    const std::vector<std::string> words = split_fields(text);
    if (words.empty()) {
        return text;
    }
    std::string out = words[0];
    // The budget tracks the bytes left on the current line. A word that does not fit starts a new
    // line and resets the budget, and a single word longer than the limit stays whole on a line of
    // its own.
    long budget = static_cast<long>(limit) - static_cast<long>(words[0].size());
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto len = static_cast<long>(words[i].size());
        if (len + 1 <= budget) {
            out += ' ';
            out += words[i];
            budget -= len + 2;
        } else {
            out += '\n';
            out += words[i];
            budget = static_cast<long>(limit) - len;
        }
    }
    return out;
}

int DisplayWidth(std::string_view text) {
    // Nearly every cell is printable ASCII, one column per byte; a listing measures
    // each cell twice.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
        return static_cast<int>(text.size());
    }
    int width = 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // Escape sequences add no width, so text carrying them pads the same as its visible
        // characters alone.
        if (*p == 0x1b && p + 1 < end && p[1] == '[') {
            // CSI sequence: parameters and intermediates, then one final byte.
            p += 2;
            while (p < end && *p >= 0x20 && *p <= 0x3f) {
                ++p;
            }
            if (p < end && *p >= 0x40 && *p <= 0x7e) {
                ++p;
            }
            continue;
        }
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, end - p, &cp);
        // A byte that does not start valid UTF-8 counts one column, and decoding resumes at the
        // next byte.
        if (n <= 0) {
            width += 1;
            p += 1;
            continue;
        }
        width += utf8proc_charwidth(cp);
        p += n;
    }
    return width;
}

std::string RenderTableCells(const std::vector<std::string>& headers, const std::vector<std::vector<TableCell>>& rows,
                             int limit, bool row_lines) {
    // Either list being empty gives an empty string, so no border is drawn for an empty listing.
    if (rows.empty() || headers.empty()) {
        return {};
    }
    const std::size_t ncols = headers.size();
    std::vector<std::string> titles;
    titles.reserve(ncols);
    for (std::size_t c = 0; c < ncols; ++c) {
        std::string raw = headers[c];
        // Listings of more than three rows show the row count in the first title: "DG ID" with 12
        // rows becomes "DG ID (12)", and HeaderDisplayForm trims the trailing blank.
        if (c == 0 && rows.size() > 3) {
            raw += fmt::format(" ({}) ", rows.size());
        }
        titles.push_back(HeaderDisplayForm(raw));
    }

    std::vector<int> widths(ncols, 0);
    for (std::size_t c = 0; c < ncols; ++c) {
        widths[c] = DisplayWidth(titles[c]);
    }
    // Per row, per column: the cell's lines and alignment.
    struct Laid {
        std::vector<std::string> lines;
        bool right_aligned = false;
    };
    std::vector<std::vector<Laid>> laid;
    laid.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<Laid> out(ncols);
        for (std::size_t c = 0; c < ncols; ++c) {
            // A row shorter than the titles gets empty cells at its end, and cells beyond the
            // number of titles are not read.
            if (c < row.size()) {
                out[c].lines = split_lines(WrapCellText(row[c].text, limit));
                out[c].right_aligned = row[c].right_aligned;
            } else {
                out[c].lines = {std::string()};
            }
            for (const auto& line : out[c].lines) {
                widths[c] = std::max(widths[c], DisplayWidth(line));
            }
        }
        laid.push_back(std::move(out));
    }

    const std::string border = border_line(widths);
    std::string out = border;
    out += k_vertical;
    for (std::size_t c = 0; c < ncols; ++c) {
        out += ' ';
        append_padded(out, titles[c], widths[c], false);
        out += ' ';
        out += k_vertical;
    }
    out += '\n';
    out += border;
    for (std::size_t r = 0; r < laid.size(); ++r) {
        // With row_lines the border is repeated between data rows but not before the first, since
        // the border under the titles already precedes it.
        if (row_lines && r > 0) {
            out += border;
        }
        // A row is as tall as its cell with the most lines. Shorter cells are filled with empty
        // lines, padded like any other.
        std::size_t height = 1;
        for (const auto& cell : laid[r]) {
            height = std::max(height, cell.lines.size());
        }
        for (std::size_t l = 0; l < height; ++l) {
            out += k_vertical;
            for (std::size_t c = 0; c < ncols; ++c) {
                const Laid& cell = laid[r][c];
                static const std::string k_empty;
                const std::string& line = l < cell.lines.size() ? cell.lines[l] : k_empty;
                out += ' ';
                append_padded(out, line, widths[c], cell.right_aligned);
                out += ' ';
                out += k_vertical;
            }
            out += '\n';
        }
    }
    out += border;
    return out;
}

}  // namespace zqoutput
