#pragma once
// Command-line flags with the long/short semantics administrators know from the
// common Go tools: --name=value, --name value, -n value, -nvalue, combined short
// booleans (-bq), "--" ends flags, booleans accept --flag=false.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/zqoutput/status.h"

namespace cli {

enum class FlagType { Bool, Int32, String, StringList };

// One flag bound to a caller-owned variable. The variable receives the default
// when the flag is defined and every parsed value afterwards.
class Flag {
public:
    using Target = std::variant<bool*, int32_t*, std::string*, std::vector<std::string>*>;

    Flag(std::string name, std::string shorthand, std::string usage, Target target);

    std::string name;
    std::string shorthand;  // empty or one character
    std::string usage;
    bool hidden = false;
    std::string def_value;  // the default as text, e.g. "false", "39214", "[a,b]"

    FlagType type() const;
    // True for every type but bool: "--flag value" consumes the next word.
    bool takes_value() const { return type() != FlagType::Bool; }
    // Whether a value was parsed since definition (or the last reset_changed()).
    bool changed() const { return m_changed; }
    void reset_changed() { m_changed = false; }

    // Parses and stores one value. The error text is the value parser's own, e.g.
    // `strconv.ParseInt: parsing "abc": invalid syntax`; the caller adds context.
    zqoutput::Status set(std::string_view value);
    // The current value as text, in the same form as def_value.
    std::string value_text() const;
    // The type word of the Go tools: "bool", "int32", "string", "stringSlice".
    std::string type_name() const;

private:
    Target m_target;
    bool m_changed = false;
};

// An ordered set of flags. Flags are kept in definition order; help sorts them.
class FlagSet {
public:
    FlagSet() = default;
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

    // Each add_* stores `def` in `target` and returns the new flag. A second
    // definition of the same name replaces nothing: the first one stays.
    Flag& add_bool(bool& target, std::string name, std::string shorthand, bool def, std::string usage,
                   bool hidden = false);
    Flag& add_int32(int32_t& target, std::string name, std::string shorthand, int32_t def, std::string usage,
                    bool hidden = false);
    Flag& add_string(std::string& target, std::string name, std::string shorthand, std::string def, std::string usage,
                     bool hidden = false);
    // A text list: each value is split at commas; the first use replaces the
    // default, later uses append.
    Flag& add_string_list(std::vector<std::string>& target, std::string name, std::string shorthand,
                          std::vector<std::string> def, std::string usage, bool hidden = false);

    // Lookup by long name or by one-character shorthand; nullptr when absent.
    Flag* lookup(std::string_view name) const;
    Flag* lookup_shorthand(std::string_view shorthand) const;
    // True when the named flag exists and received a value.
    bool changed(std::string_view name) const;

    const std::vector<std::unique_ptr<Flag>>& all() const { return m_flags; }
    bool empty() const { return m_flags.empty(); }

private:
    Flag& add(std::unique_ptr<Flag> flag);
    std::vector<std::unique_ptr<Flag>> m_flags;
};

// Integer text as Go's strconv.ParseInt(s, 0, 32) reads it: optional sign, then
// decimal, 0x/0o/0b prefixes or a leading 0 for octal, underscores between digits.
// Errors: `strconv.ParseInt: parsing "<s>": invalid syntax` or `... value out of range`.
zqoutput::Result<int32_t> ParseInt32(std::string_view s);
// Boolean text as Go's strconv.ParseBool reads it (1 t T TRUE true True / 0 f F ...).
zqoutput::Result<bool> ParseBool(std::string_view s);
// Go's %q of a plain text: double quotes, with backslash escapes for ", \ and controls.
std::string GoQuote(std::string_view s);

// The flag-usage block of help: one line per visible flag, sorted by name,
// "  -d, --dg-id int32   help (default 5)". Empty when no flag is visible.
std::string FlagUsages(const std::vector<const Flag*>& flags);

// Parses `args` against `flags` (all flags reachable from one command). Returns
// the positional arguments in order; after "--" every word is positional.
// Error texts follow the familiar wording ("unknown flag: --x", ...), code 2.
zqoutput::Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags,
                                                      const std::vector<std::string>& args);

}  // namespace cli
