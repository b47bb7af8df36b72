#pragma once
// Argument checks and completion helpers: device prefixes, argument counts, prefix
// filtering of candidates and device identifiers. Validators return a message; an
// empty message means the input is valid.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// "" when every argument begins with one of the prefixes (byte-wise), else
// "Invalid prefix: %s (Expects: %v)" for the first one that does not.
std::string CheckValidPrefix(const std::vector<std::string>& prefixes, const std::vector<std::string>& args);

// "" when every argument is well-formed UTF-8 (IsValidUTF8), else
// "Invalid UTF-8 text: %s" with the first one that is not, quoted by QuoteText so
// that its stray bytes show as \xNN.
std::string CheckValidUTF8(const std::vector<std::string>& args);

// "Requires at least %d argument(s)" when fewer than n arguments are given, else "".
std::string MinArgs(const std::vector<std::string>& args, int n);

// "Requires exactly %d argument(s)" when the count is not n, else "".
std::string ExactArgs(const std::vector<std::string>& args, int n);

// A reusable argument-count check for a command's argument step.
using ArgsValidator = std::function<std::string(const std::vector<std::string>&)>;

// MinArgs / ExactArgs with n bound, for commands that declare their count rule once.
ArgsValidator MinArgs(int n);
ArgsValidator ExactArgs(int n);

// The candidates that begin with `typed` (byte-wise, case-sensitive), order kept;
// an empty `typed` keeps all.
std::vector<std::string> GetAllMatchedPrefix(const std::vector<std::string>& candidates, std::string_view typed);

// The candidates minus every entry equal to a typed argument. Each removal moves the
// last entry into the freed slot, so the order of the rest is not kept.
std::vector<std::string> RemoveExistArgs(std::vector<std::string> candidates, const std::vector<std::string>& args);

// True when the text begins with "nqn.", "t10." or "naa." (lower case, byte-wise).
bool IsValidGUID(std::string_view text);

}  // namespace common
