#pragma once
// Human-readable byte counts: the size text shown by printers and the parser of
// size arguments ("500GB", "1.5TiB", "1,000MB"). Pure and locale-independent.

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/zqoutput/status.h"

namespace zqoutput {

// Decimal units ("B", "kB" ... "EB", base 1000): "9 B", "1.5 GB", "960 GB".
std::string SizeText(uint64_t bytes);

// IEC units ("B", "KiB" ... "EiB", base 1024): "1.0 KiB".
std::string SizeTextIEC(uint64_t bytes);

// Reads a size argument as whole bytes. Errors (plain, code 2) carry the number
// reader's text, "unhandled size name: <unit>" or "too large: <argument>".
Result<uint64_t> ParseSize(std::string_view text);

}  // namespace zqoutput
