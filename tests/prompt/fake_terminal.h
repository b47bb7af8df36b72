#pragma once
// Test doubles for the prompts: keys scripted as the raw bytes a terminal would
// send, and a screen that interprets the output the way a terminal does (text,
// CR, LF, cursor up, erase below, wrapping at the right margin) so tests compare
// what the user would see.

#include <string>
#include <string_view>
#include <vector>

#include "internal/prompt/keys.h"
#include "internal/prompt/screen.h"

namespace prompt::testing {

// Keys from the bytes of `script`; once they run out, End (as a hung-up terminal).
class ScriptedKeys : public KeySource {
public:
    explicit ScriptedKeys(std::string_view script) : m_keys(DecodeKeys(script)) {}
    Key Next() override { return m_next < m_keys.size() ? m_keys[m_next++] : Key{KeyCode::End, {}}; }
    size_t left() const { return m_keys.size() - m_next; }

private:
    std::vector<Key> m_keys;
    size_t m_next = 0;
};

class EmulatedScreen : public Screen {
public:
    explicit EmulatedScreen(int columns = 80) : m_columns(columns) {}

    void Write(std::string_view text) override {
        m_raw += text;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == '\r') {
                m_col = 0;
                ++i;
            } else if (c == '\n') {
                ++m_row;
                ++i;
            } else if (c == '\x1b') {
                // CSI <n> <final>
                size_t j = i + 2;
                int n = 0;
                while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
                    n = n * 10 + (text[j] - '0');
                    ++j;
                }
                char final_byte = text[j];
                if (final_byte == 'A') {
                    m_row -= n == 0 ? 1 : n;
                    if (m_row < 0) {
                        m_row = 0;
                        ++m_above_top;
                    }
                } else if (final_byte == 'J') {
                    Cells(m_row).resize(static_cast<size_t>(m_col));
                    m_lines.resize(static_cast<size_t>(m_row) + 1);
                }
                i = j + 1;
            } else {
                size_t len = 1;
                unsigned char u = static_cast<unsigned char>(c);
                len = u < 0x80 ? 1 : (u & 0xe0) == 0xc0 ? 2 : (u & 0xf0) == 0xe0 ? 3 : 4;
                if (m_col == m_columns) {
                    ++m_row;
                    m_col = 0;
                }
                auto& row = Cells(m_row);
                if (row.size() <= static_cast<size_t>(m_col)) {
                    row.resize(static_cast<size_t>(m_col) + 1, " ");
                }
                row[static_cast<size_t>(m_col)] = std::string(text.substr(i, len));
                ++m_col;
                i += len;
            }
        }
    }

    int Columns() const override { return m_columns; }

    // The visible rows, trailing blanks removed, joined by "\n".
    std::string Text() const {
        std::string out;
        for (size_t r = 0; r < m_lines.size(); ++r) {
            std::string line;
            for (const auto& cell : m_lines[r]) {
                line += cell;
            }
            line.erase(line.find_last_not_of(' ') + 1);
            out += (r == 0 ? "" : "\n") + line;
        }
        return out;
    }
    const std::string& raw() const { return m_raw; }
    int row() const { return m_row; }
    // How often the cursor was sent above the first row (a redraw that went too far).
    int above_top() const { return m_above_top; }

private:
    std::vector<std::string>& Cells(int row) {
        if (m_lines.size() <= static_cast<size_t>(row)) {
            m_lines.resize(static_cast<size_t>(row) + 1);
        }
        return m_lines[static_cast<size_t>(row)];
    }

    int m_columns;
    std::vector<std::vector<std::string>> m_lines;
    int m_row = 0;
    int m_col = 0;
    int m_above_top = 0;
    std::string m_raw;
};

}  // namespace prompt::testing
