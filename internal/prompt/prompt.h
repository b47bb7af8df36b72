#pragma once
// Inline terminal prompts: single select, multi select (both filtering as the
// user types), text input and a yes/no confirmation. Each prompt draws below the
// current line: the question "? <message>" with its options, and once answered
// the question line with the answer on it.
//
// Keys: ↑/↓ or Ctrl-P/Ctrl-N move, typed text filters (case-insensitive
// substring), Backspace edits the filter, Space toggles (multi select), → chooses
// every shown option and ← none (multi select), Enter submits, Ctrl-C ends the
// prompt with the error "interrupt". Errors are plain (code 2).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/prompt/keys.h"
#include "internal/prompt/screen.h"
#include "internal/zqoutput/status.h"

namespace prompt {

inline constexpr size_t k_select_page_size = 7;
inline constexpr size_t k_multi_select_page_size = 12;

inline constexpr std::string_view k_interrupt_message = "interrupt";
inline constexpr std::string_view k_no_options_message = "please provide options to select from";

// The prompts themselves, on any key source and screen. Options are returned as
// positions in `options`.

// One option; Enter with no option shown does nothing (an answer is required).
zqoutput::Result<size_t> RunSelect(KeySource& keys, Screen& screen, std::string_view message,
                                   const std::vector<std::string>& options, size_t page_size = k_select_page_size);

// Any number of options, none included; the positions come back in list order.
zqoutput::Result<std::vector<size_t>> RunMultiSelect(KeySource& keys, Screen& screen, std::string_view message,
                                                     const std::vector<std::string>& options,
                                                     size_t page_size = k_multi_select_page_size);

// A line of text, as typed (empty allowed).
zqoutput::Result<std::string> RunInput(KeySource& keys, Screen& screen, std::string_view message);

// Yes or no; Enter alone is no. Other answers are cleared and asked again.
zqoutput::Result<bool> RunConfirm(KeySource& keys, Screen& screen, std::string_view message);

// The terminal of one prompt: keys in, text out. The real one holds the terminal
// in raw mode for as long as it lives.
class Terminal {
public:
    virtual ~Terminal() = default;
    virtual KeySource& keys() = 0;
    virtual Screen& screen() = 0;
};

// Opens the terminal for one prompt, or says why there is none (for example when
// standard input is not a terminal).
using TerminalOpener = std::function<zqoutput::Result<std::unique_ptr<Terminal>>()>;

// The prompts as commands use them: each opens the terminal for its own duration,
// so the terminal is in its normal mode between prompts (and during daemon calls).
class Prompter {
public:
    explicit Prompter(TerminalOpener open) : m_open(std::move(open)) {}

    // Fails with "please provide options to select from" when `options` is empty.
    zqoutput::Result<size_t> Select(std::string_view message, const std::vector<std::string>& options,
                                    size_t page_size = k_select_page_size);
    zqoutput::Result<std::vector<size_t>> MultiSelect(std::string_view message, const std::vector<std::string>& options,
                                                      size_t page_size = k_multi_select_page_size);
    zqoutput::Result<std::string> Input(std::string_view message);
    zqoutput::Result<bool> Confirm(std::string_view message);

private:
    TerminalOpener m_open;
};

}  // namespace prompt
