/*
 * Redraws a prompt block in place. It moves the cursor up to the block's first row, clears to the
 * end of the screen and writes the new lines. It also counts wrapped rows, so the next Draw knows
 * how far up to go.
 */
#include "internal/prompt/screen.h"

#include <fmt/core.h>

namespace prompt {

int DisplayWidth(std::string_view line) {
    int width = 0;
    for (char c : line) {
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
            ++width;
        }
    }
    return width;
}

void Painter::Draw(const std::vector<std::string>& lines) {
    std::string frame;
    if (m_rows_above > 0) {
        frame += fmt::format("\x1b[{}A", m_rows_above);
    }
    frame += "\r\x1b[J";
    int columns = m_screen.Columns();
    int rows = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            frame += "\r\n";
        }
        frame += lines[i];
        int width = DisplayWidth(lines[i]);
        // A line exactly as wide as the terminal leaves the cursor on its own row.
        rows += columns > 0 && width > columns ? (width + columns - 1) / columns : 1;
    }
    // The cursor ends on the last row, so the rows above it number one fewer; an empty frame gives
    // 0.
    m_rows_above = rows > 0 ? rows - 1 : 0;
    m_screen.Write(frame);
}

void Painter::Finish(const std::string& line) {
    Draw({line});
    m_screen.Write("\r\n");
    // Resetting the count makes a later Draw start below the finished line instead of overwriting
    // it.
    m_rows_above = 0;
}

}  // namespace prompt
