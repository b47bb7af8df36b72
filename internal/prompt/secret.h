#pragma once
// Reading a secret (a key, a password) from a terminal without showing it.

#include <string>

#include "internal/zqoutput/status.h"

namespace prompt {

// Reads one line from the terminal on `fd` with echo off and returns it without its line end
// ("\n", or "\r\n"). The terminal's mode is restored on every way out. Fails when fd is not a
// terminal, its mode cannot be set, or input ends before anything was typed. The text read never
// appears in an error message.
zqoutput::Result<std::string> ReadSecretLine(int fd);

}  // namespace prompt
