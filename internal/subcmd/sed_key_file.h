#pragma once
// The SED key batch file: one "identifier,key" per line. Keys are secrets: no error text
// this reader produces ever holds key material.

#include <string>
#include <string_view>

#include "internal/zqoutput/status.h"
#include "zorqaapi_public.pb.h"

namespace subcmd {

// The edit payload for the file text `content` read from `file_name` (named in errors).
// Lines end in "\n" or "\r\n" and are numbered from 1, empty ones included; blanks (' ')
// are removed before a line is read and lines left empty are skipped. Each other line is
// an identifier beginning with "nqn.", "t10." or "naa.", one comma, and a key (may be
// empty); a later line for an identifier replaces an earlier one. Every key goes to range
// 0. Stops at the first bad line with a plain error:
//   "Invalid format in file %s, line %d: %s" (not exactly one comma; the line shows up to
//   its first comma, then ",***", or just "***" when it has none), or
//   "Invalid GUID: %s" (the identifier, shown as "***" unless it begins with one of the
//   three prefixes in some case, since a swapped line would otherwise print its key).
zqoutput::Result<zqapi::SedConfig> ParseSedKeyText(std::string_view content, const std::string& file_name);

// Reads the file `path` and parses it as above. A read error is "open <path>: <reason>"
// (or "read <path>: <reason>").
zqoutput::Result<zqapi::SedConfig> ReadSedKey(const std::string& path);

}  // namespace subcmd
