/*
 * Converts plain UTF-8 text into groff man input. SplitLines cuts the text at newlines and drops
 * trailing blank lines. RoffLine escapes one line, and RoffLiteral wraps such lines in .nf/.fi
 * while RoffParagraphs joins them with .PP breaks.
 */
#include "packaging/docgen/roff.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace docgen {

namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Looping while start <= size turns "a\n" into "a" and a final "", which the trim below
    // removes; empty text gives no lines at all.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string_view::npos) {
        lines.pop_back();
    }
    return lines;
}

bool Blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Length of the UTF-8 sequence led by `lead`, 0 for a byte that cannot lead one.
size_t SequenceLength(unsigned char lead) {
    // Leads 0xF5-0xFF, continuation bytes 0x80-0xBF and 0xC0/0xC1 all return 0.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 0;
    }
    if (lead >= 0xC2) {
        return 2;
    }
    return 0;
}

}  // namespace

std::string RoffLine(std::string_view text) {
    std::string out;
    // A leading '.' or '\'' would start a request, so the zero-width \& goes first.
    if (!text.empty() && (text.front() == '.' || text.front() == '\'')) {
        out += "\\&";
    }
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            size_t len = SequenceLength(c);
            bool valid = len != 0 && i + len <= text.size();
            // The mask keeps the lead's payload bits (0x1F, 0x0F, 0x07 for 2, 3, 4 bytes). For
            // example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, written \[u00E9].
            uint32_t cp = valid ? (c & (0xFFu >> (len + 1))) : 0;
            for (size_t k = 1; valid && k < len; ++k) {
                auto cont = static_cast<unsigned char>(text[i + k]);
                valid = (cont & 0xC0) == 0x80;
                cp = (cp << 6) | (cont & 0x3F);
            }
            if (valid) {
                out += fmt::format("\\[u{:04X}]", cp);
                // Skips the continuation bytes just read. An invalid lead consumes one byte only,
                // so each following byte is judged again on its own.
                i += len - 1;
            } else {
                // Not UTF-8: shown as the replacement character rather than as a
                // byte groff would reject.
                out += "\\[uFFFD]";
            }
        }
    }
    return out;
}

std::string RoffLiteral(std::string_view text) {
    std::vector<std::string_view> lines = SplitLines(text);
    if (lines.empty()) {
        return "";
    }
    std::string out = ".nf\n";
    for (std::string_view line : lines) {
        out += Blank(line) ? std::string(".sp") : RoffLine(line);
        out += '\n';
    }
    out += ".fi\n";
    return out;
}

std::string RoffParagraphs(std::string_view text) {
    std::string out;
    bool pending_break = false;
    for (std::string_view line : SplitLines(text)) {
        if (Blank(line)) {
            // Set only after output exists, so leading blank lines add no .PP and a run of blank
            // lines gives a single one.
            pending_break = !out.empty();
            continue;
        }
        if (pending_break) {
            out += ".PP\n";
            pending_break = false;
        }
        // Never npos here, as the line is not blank.
        size_t first = line.find_first_not_of(" \t");
        out += RoffLine(line.substr(first));
        out += '\n';
    }
    return out;
}

}  // namespace docgen
