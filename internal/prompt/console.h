#pragma once
// The real terminal behind the prompts: keys read from a terminal file
// descriptor in raw mode, drawing on an output stream.

#include <iosfwd>

#include "internal/prompt/prompt.h"

namespace prompt {

// An opener for prompts that read keys from `in_fd` and draw on `out` (whose
// width is asked of `out_fd`, else of `in_fd`). Each opening puts `in_fd` into
// raw mode until the prompt ends; it fails at once when `in_fd` is not a
// terminal, so a script never waits on a question.
TerminalOpener ConsoleOpener(int in_fd, std::ostream& out, int out_fd);

}  // namespace prompt
