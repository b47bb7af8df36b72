#pragma once
// Reading a secret (a key, a password) from a terminal without showing it.

#include <ostream>
#include <string>
#include <string_view>

#include "internal/zqoutput/status.h"

namespace prompt {

// Turns echo off on the terminal `fd`, then writes `question` to `out` (flushed) and reads
// one line, returned without its line end ("\n", or "\r\n"). The question appears only once
// echo is off, so nothing typed after it can show. The terminal's mode is restored on every
// way out. Fails when fd is not a terminal, its mode cannot be set, or input ends before
// anything was typed. The text read never appears in an error message.
zqoutput::Result<std::string> ReadSecretLine(int fd, std::ostream& out, std::string_view question);

}  // namespace prompt
