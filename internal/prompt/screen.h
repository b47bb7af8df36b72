#pragma once
// Where a prompt draws: the terminal, or a recording in tests. The painter
// redraws a prompt in place, below the line the prompt started on, with ANSI
// cursor movement only (no alternate screen), so earlier output stays visible.

#include <string>
#include <string_view>
#include <vector>

namespace prompt {

class Screen {
public:
    virtual ~Screen() = default;
    virtual void Write(std::string_view text) = 0;
    // Width of the terminal in columns; 0 when unknown (lines are then taken not to wrap).
    virtual int Columns() const = 0;
};

// Terminal columns `line` takes: one per UTF-8 character (no escape sequences expected).
int DisplayWidth(std::string_view line);

// Redraws a block of lines in place. Line ends are written as "\r\n" because
// raw mode turns off the terminal's own translation of "\n".
class Painter {
public:
    explicit Painter(Screen& screen) : m_screen(screen) {}

    // Replaces what was drawn before with `lines`; the cursor stays at the end of the last line.
    void Draw(const std::vector<std::string>& lines);
    // Replaces what was drawn with `line` alone and moves to the next line; the prompt is over.
    void Finish(const std::string& line);

private:
    Screen& m_screen;
    int m_rows_above = 0;  // rows between the first drawn row and the cursor's row
};

}  // namespace prompt
