/*
 * Runs the four prompts on any KeySource and Screen. Each loops by drawing a frame through a
 * Painter, reading one key and updating its state, until Enter gives an answer or Ctrl-C or end of
 * input gives the interrupt error. The selects keep their list in a ListView and share the move
 * and filter keys, while text input and confirmation share ReadLine. Each answer and each
 * interrupt ends with Painter::Finish, so the question line stays on screen with the outcome.
 * Prompter wraps each prompt in a terminal opened for that call only.
 */
#include "internal/prompt/prompt.h"

#include <algorithm>

#include "internal/prompt/list_view.h"

namespace prompt {

namespace {

zqoutput::Status Interrupted() { return zqoutput::Status::Plain(std::string(k_interrupt_message)); }

// Builds "? message" with the typed text after one blank. Message "Name" and typed "ab" give "?
// Name ab"; nothing is appended when typed is empty.
std::string Question(std::string_view message, std::string_view typed) {
    std::string line = "? ";
    line += message;
    if (!typed.empty()) {
        line += ' ';
        line += typed;
    }
    return line;
}

// The filter and the page of options, one line each; `marks` gives what stands
// between the cursor mark and the option text (the check box of a multi select).
std::vector<std::string> ListFrame(std::string_view message, const ListView& view,
                                   const std::vector<std::string>& options,
                                   const std::function<std::string(size_t)>& marks) {
    // The first line is the question with the filter. page() gives full-list positions, so marks
    // and options are indexed by them directly.
    std::vector<std::string> lines{Question(message, view.filter())};
    std::vector<size_t> page = view.page();
    for (size_t row = 0; row < page.size(); ++row) {
        // The ">" mark goes on the row at cursor_on_page, and other rows get two blanks so the
        // option texts stay aligned.
        std::string line = row == view.cursor_on_page() ? "> " : "  ";
        line += marks(page[row]);
        line += options[page[row]];
        lines.push_back(std::move(line));
    }
    return lines;
}

// Drops the last UTF-8 character of `text`.
void EraseLast(std::string& text) {
    if (text.empty()) {
        return;
    }
    size_t end = text.size() - 1;
    // Steps back over 10xxxxxx continuation bytes, so a multibyte character is removed whole.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
        --end;
    }
    text.erase(end);
}

// The keys both selects share: moving the cursor and editing the filter. False for
// any other key, which the caller handles.
bool ApplyFilterAndMove(ListView& view, const Key& key) {
    // Handles Up, Down, Text and Backspace. A true result tells the loop to redraw and read the
    // next key.
    switch (key.code) {
        case KeyCode::Up:
            view.Up();
            return true;
        case KeyCode::Down:
            view.Down();
            return true;
        case KeyCode::Text:
            view.Type(key.text);
            return true;
        case KeyCode::Backspace:
            view.Backspace();
            return true;
        default:
            return false;
    }
}

}  // namespace

zqoutput::Result<size_t> RunSelect(KeySource& keys, Screen& screen, std::string_view message,
                                   const std::vector<std::string>& options, size_t page_size) {
    // Without options, no Enter could ever choose one and the prompt could end only by interrupt,
    // so it fails up front instead.
    if (options.empty()) {
        return zqoutput::Fail(zqoutput::Status::Plain(std::string(k_no_options_message)));
    }
    ListView view(options, page_size);
    Painter painter(screen);
    auto no_marks = [](size_t) { return std::string(); };
    for (;;) {
        painter.Draw(ListFrame(message, view, options, no_marks));
        Key key = keys.Next();
        // Handled keys skip the switch, and the frame is redrawn at the top of the loop.
        if (ApplyFilterAndMove(view, key)) {
            continue;
        }
        switch (key.code) {
            case KeyCode::Space:
                // A blank is part of the filter text here; only multi select toggles with it.
                view.Type(key.text);
                break;
            case KeyCode::Enter:
                // With nothing kept, Enter is ignored and the prompt stays open.
                if (auto chosen = view.current()) {
                    painter.Finish(Question(message, options[*chosen]));
                    return *chosen;
                }
                break;
            case KeyCode::Interrupt:
            case KeyCode::End:
                // An interrupted prompt leaves the question showing the filter typed so far.
                painter.Finish(Question(message, view.filter()));
                return zqoutput::Fail(Interrupted());
            default:
                break;
        }
    }
}

zqoutput::Result<std::vector<size_t>> RunMultiSelect(KeySource& keys, Screen& screen, std::string_view message,
                                                     const std::vector<std::string>& options, size_t page_size) {
    if (options.empty()) {
        return zqoutput::Fail(zqoutput::Status::Plain(std::string(k_no_options_message)));
    }
    ListView view(options, page_size);
    // Flags are indexed by full-list position, so choices survive filtering: an option hidden by
    // the filter stays chosen.
    std::vector<bool> chosen(options.size(), false);
    Painter painter(screen);
    auto box = [&chosen](size_t i) { return std::string(chosen[i] ? "[x] " : "[ ] "); };
    for (;;) {
        painter.Draw(ListFrame(message, view, options, box));
        Key key = keys.Next();
        if (ApplyFilterAndMove(view, key)) {
            continue;
        }
        switch (key.code) {
            case KeyCode::Space:
                if (auto current = view.current()) {
                    chosen[*current] = !chosen[*current];
                }
                break;
            case KeyCode::Right:
            case KeyCode::Left:
                // Right chooses and Left clears only the options the filter keeps; hidden options
                // keep their flags.
                for (size_t i : view.kept()) {
                    chosen[i] = key.code == KeyCode::Right;
                }
                break;
            case KeyCode::Enter: {
                std::vector<size_t> answer;
                std::string shown;
                // Walks the full list, so answers come back in list order whatever order they were
                // toggled in. With options "a", "b", "c", choosing c then a gives {0, 2}, shown as
                // "a, c".
                for (size_t i = 0; i < options.size(); ++i) {
                    if (chosen[i]) {
                        // The separator goes only before the second and later names.
                        shown += answer.empty() ? "" : ", ";
                        shown += options[i];
                        answer.push_back(i);
                    }
                }
                painter.Finish(Question(message, shown));
                return answer;
            }
            case KeyCode::Interrupt:
            case KeyCode::End:
                painter.Finish(Question(message, view.filter()));
                return zqoutput::Fail(Interrupted());
            default:
                break;
        }
    }
}

namespace {

// The line editing shared by text input and confirmation: returns the typed
// line on Enter, or the interrupt error.
zqoutput::Result<std::string> ReadLine(KeySource& keys, Painter& painter, const std::string& question) {
    std::string typed;
    for (;;) {
        painter.Draw({question + typed});
        Key key = keys.Next();
        switch (key.code) {
            case KeyCode::Text:
            case KeyCode::Space:
                typed += key.text;
                break;
            case KeyCode::Backspace:
                EraseLast(typed);
                break;
            case KeyCode::Enter:
                // No Finish on Enter: RunInput shows the line, and RunConfirm shows Yes or No or
                // asks again.
                return typed;
            case KeyCode::Interrupt:
            case KeyCode::End:
                painter.Finish(question + typed);
                return zqoutput::Fail(Interrupted());
            default:
                break;
        }
    }
}

}  // namespace

zqoutput::Result<std::string> RunInput(KeySource& keys, Screen& screen, std::string_view message) {
    Painter painter(screen);
    // The trailing blank separates the question from the typed text.
    std::string question = Question(message, "") + " ";
    auto line = ReadLine(keys, painter, question);
    if (line) {
        painter.Finish(question + *line);
    }
    return line;
}

zqoutput::Result<bool> RunConfirm(KeySource& keys, Screen& screen, std::string_view message) {
    Painter painter(screen);
    std::string question = Question(message, "(y/N)") + " ";
    for (;;) {
        // Each round starts ReadLine with an empty line, so an unrecognised answer is cleared and
        // the question is drawn again in place.
        auto line = ReadLine(keys, painter, question);
        if (!line) {
            return zqoutput::Fail(line.error());
        }
        std::string answer = FoldCase(*line);
        // Trims blanks. For an all-blank answer, find_first_not_of gives npos and erase(0, npos)
        // empties it; find_last_not_of then gives npos, npos + 1 wraps to 0, and the empty answer
        // counts as no.
        answer.erase(0, answer.find_first_not_of(' '));
        answer.erase(answer.find_last_not_of(' ') + 1);
        // Comparison is after case folding, so "YES" and " y " both mean yes, while "maybe" asks
        // again.
        if (answer.empty() || answer == "n" || answer == "no") {
            painter.Finish(Question(message, "No"));
            return false;
        }
        if (answer == "y" || answer == "yes") {
            painter.Finish(Question(message, "Yes"));
            return true;
        }
    }
}

zqoutput::Result<size_t> Prompter::Select(std::string_view message, const std::vector<std::string>& options,
                                          size_t page_size) {
    // Checked before opening, so an empty list fails without touching the terminal.
    if (options.empty()) {
        return zqoutput::Fail(zqoutput::Status::Plain(std::string(k_no_options_message)));
    }
    // The opened terminal lives only until this call returns.
    auto terminal = m_open();
    if (!terminal) {
        return zqoutput::Fail(terminal.error());
    }
    return RunSelect((*terminal)->keys(), (*terminal)->screen(), message, options, page_size);
}

zqoutput::Result<std::vector<size_t>> Prompter::MultiSelect(std::string_view message,
                                                            const std::vector<std::string>& options, size_t page_size) {
    if (options.empty()) {
        return zqoutput::Fail(zqoutput::Status::Plain(std::string(k_no_options_message)));
    }
    auto terminal = m_open();
    if (!terminal) {
        return zqoutput::Fail(terminal.error());
    }
    return RunMultiSelect((*terminal)->keys(), (*terminal)->screen(), message, options, page_size);
}

zqoutput::Result<std::string> Prompter::Input(std::string_view message) {
    auto terminal = m_open();
    if (!terminal) {
        return zqoutput::Fail(terminal.error());
    }
    return RunInput((*terminal)->keys(), (*terminal)->screen(), message);
}

zqoutput::Result<bool> Prompter::Confirm(std::string_view message) {
    auto terminal = m_open();
    if (!terminal) {
        return zqoutput::Fail(terminal.error());
    }
    return RunConfirm((*terminal)->keys(), (*terminal)->screen(), message);
}

}  // namespace prompt
