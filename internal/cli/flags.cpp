/*
 * Implements flags that mirror the behaviour and error wording of the Go command-line tools. Each
 * `Flag` holds a pointer to a variable the caller owns and writes parsed values into it. A
 * `FlagSet` owns flags in definition order. `ParseFlags` walks argv against a plain list of flags.
 * `FlagUsages` renders the help block, sorting flags by name and aligning the columns. The number
 * and bool parsers reproduce the text that Go's strconv returns, so messages match what users see
 * from those tools.
 */
#include "internal/cli/flags.h"

#include "pkg/common/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace cli {

using zqoutput::Fail;
using zqoutput::Result;
using zqoutput::Status;

namespace {

// Concatenates `items` with `sep` between them, so `{"a","b"}` with "," gives "a,b" and an empty
// vector gives "".
std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += sep;
        }
        out += items[i];
    }
    return out;
}

// Splits at every comma and keeps empty pieces, so "a,,b" gives three items and "a," gives "a" and
// "".
std::vector<std::string> split_commas(std::string_view value) {
    std::vector<std::string> out;
    // An empty value is an empty list, not a list holding one empty text.
    if (value.empty()) {
        return out;
    }
    size_t start = 0;
    while (true) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) {
            out.emplace_back(value.substr(start));
            break;
        }
        out.emplace_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Returns 99 for anything that is not a letter or digit. That is larger than any base, so the
// caller's `d >= base` test rejects it as a syntax error.
int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

// Go's underscoreOK: underscores only separate digits (or follow a base prefix).
bool underscores_ok(std::string_view s) {
    // `saw` records the previous character class: '^' at the start, '0' after a digit or base
    // prefix, '_' after an underscore, '!' after anything else. An underscore is valid only after
    // '0', and a string may not end on one.
    char saw = '^';
    size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        s.remove_prefix(1);
    }
    bool hex = false;
    // After a 0b, 0o or 0x prefix, an underscore may come first, as in "0x_1F". Setting `saw` to
    // '0' allows that.
    if (s.size() >= 2 && s[0] == '0') {
        char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
        if (p == 'b' || p == 'o' || p == 'x') {
            hex = p == 'x';
            i = 2;
            saw = '0';
        }
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        // Letters count as digits only in hex mode, so the 'e' in "0x_e" is a digit, while an 'e'
        // after a decimal underscore falls to the other-character case.
        if ((c >= '0' && c <= '9') || (hex && std::isxdigit(static_cast<unsigned char>(c)))) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') {
                return false;
            }
            saw = '_';
            continue;
        }
        // Any non-digit right after an underscore is rejected, so "1_x" fails even though 'x'
        // alone would only mark '!'.
        if (saw == '_') {
            return false;
        }
        saw = '!';
    }
    // A trailing underscore, as in "12_", is invalid. An empty string passes, since `saw` is still
    // '^'.
    return saw != '_';
}

}  // namespace

std::string GoQuote(std::string_view s) { return common::QuoteText(s); }

Result<int32_t> ParseInt32(std::string_view text) {
    // Both lambdas quote the whole original text, sign and prefix included, just as the Go message
    // does.
    auto syntax = [&] {
        return Fail(Status::Plain(fmt::format("strconv.ParseInt: parsing {}: invalid syntax", GoQuote(text))));
    };
    auto range = [&] {
        return Fail(Status::Plain(fmt::format("strconv.ParseInt: parsing {}: value out of range", GoQuote(text))));
    };
    std::string_view s = text;
    if (s.empty()) {
        return syntax();
    }
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return syntax();
    }
    int base = 10;
    bool prefixed = false;
    // A leading zero followed by any character other than b/o/x selects octal and drops just the
    // zero. "017" reads as 15 and "09" fails on the digit 9. A lone "0" stays decimal.
    if (s[0] == '0') {
        if (s.size() >= 2) {
            char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
            if (p == 'x' || p == 'o' || p == 'b') {
                base = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
                s.remove_prefix(2);
                prefixed = true;
            } else {
                base = 8;
                s.remove_prefix(1);
                prefixed = true;
            }
        }
    }
    // A prefix with no digits after it, as in "0x" or "0b", is a syntax error.
    if (s.empty() && prefixed && base != 8) {
        return syntax();
    }
    bool underscores = false;
    uint64_t value = 0;
    bool overflow = false;
    // Underscores are skipped here and checked as a whole afterwards. Every other character must
    // be a digit of the base, even after overflow.
    for (char c : s) {
        if (c == '_') {
            underscores = true;
            continue;
        }
        int d = digit_value(c);
        if (d >= base) {
            return syntax();
        }
        if (!overflow) {
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            // Once the value passes 2^40 it stops accumulating. That bound is far above the int32
            // range and keeps the uint64 from wrapping. Later digits are still checked for syntax,
            // so "99999999999999" reports out of range while "9999999999999x" reports invalid
            // syntax.
            if (value > (uint64_t{1} << 40)) {
                overflow = true;
            }
        }
    }
    // `underscores_ok` runs on the full text so it can see the base prefix.
    if (underscores && !underscores_ok(text)) {
        return syntax();
    }
    // The negative limit is one larger. "-2147483648" is accepted and "2147483648" gives a range
    // error.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (overflow || value > limit) {
        return range();
    }
    // The negation happens in int64, so a magnitude of exactly 2^31 does not overflow before the
    // cast.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

Result<bool> ParseBool(std::string_view s) {
    // Only exact, case-sensitive matches count. "tRuE", "yes" and " true" all fail with invalid
    // syntax.
    static const char* const k_true[] = {"1", "t", "T", "TRUE", "true", "True"};
    static const char* const k_false[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (const char* t : k_true) {
        if (s == t) {
            return true;
        }
    }
    for (const char* f : k_false) {
        if (s == f) {
            return false;
        }
    }
    return Fail(Status::Plain(fmt::format("strconv.ParseBool: parsing {}: invalid syntax", GoQuote(s))));
}

Flag::Flag(std::string name_, std::string shorthand_, std::string usage_, Target target)
    : name(std::move(name_)), shorthand(std::move(shorthand_)), usage(std::move(usage_)), m_target(target) {
    // The `add_*` methods store the default in the target before constructing the flag, so this
    // records the default text. It is the same form `value_text` returns later.
    def_value = value_text();
}

// This relies on the `FlagType` enumerators being listed in the same order as the `Target` variant
// alternatives.
FlagType Flag::type() const { return static_cast<FlagType>(m_target.index()); }

std::string Flag::type_name() const {
    switch (type()) {
        case FlagType::Bool:
            return "bool";
        case FlagType::Int32:
            return "int32";
        case FlagType::String:
            return "string";
        case FlagType::StringList:
            return "stringSlice";
    }
    return "";
}

std::string Flag::value_text() const {
    switch (type()) {
        case FlagType::Bool:
            return *std::get<bool*>(m_target) ? "true" : "false";
        case FlagType::Int32:
            return std::to_string(*std::get<int32_t*>(m_target));
        case FlagType::String:
            return *std::get<std::string*>(m_target);
        case FlagType::StringList:
            // Renders a list as "[a,b]", and an empty list as "[]". `default_is_zero` compares
            // against that form.
            return "[" + join(*std::get<std::vector<std::string>*>(m_target), ",") + "]";
    }
    return "";
}

// A parse failure returns before the store and before `m_changed` is set. The target and the
// changed state then stay as they were.
Status Flag::set(std::string_view value) {
    switch (type()) {
        case FlagType::Bool: {
            auto parsed = ParseBool(value);
            if (!parsed) {
                return parsed.error();
            }
            *std::get<bool*>(m_target) = *parsed;
            break;
        }
        case FlagType::Int32: {
            auto parsed = ParseInt32(value);
            if (!parsed) {
                return parsed.error();
            }
            *std::get<int32_t*>(m_target) = *parsed;
            break;
        }
        case FlagType::String:
            *std::get<std::string*>(m_target) = std::string(value);
            break;
        case FlagType::StringList: {
            auto& list = *std::get<std::vector<std::string>*>(m_target);
            auto items = split_commas(value);
            // The first value replaces the default and later values append. With a default of [x],
            // "--tag a,b --tag c" gives [a,b,c].
            if (!m_changed) {
                list = std::move(items);
            } else {
                list.insert(list.end(), items.begin(), items.end());
            }
            break;
        }
    }
    m_changed = true;
    return Status::Ok();
}

// When a flag of the same name already exists, the new flag is destroyed and the existing one is
// returned. Callers then modify the first definition.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
    if (Flag* existing = lookup(flag->name)) {
        return *existing;
    }
    m_flags.push_back(std::move(flag));
    return *m_flags.back();
}

Flag& FlagSet::add_bool(bool& target, std::string name, std::string shorthand, bool def, std::string usage,
                        bool hidden) {
    target = def;
    Flag& f = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), &target));
    // `hidden` is OR-ed into the flag, so a repeated definition can hide a flag but never show it
    // again.
    f.hidden = f.hidden || hidden;
    return f;
}

Flag& FlagSet::add_int32(int32_t& target, std::string name, std::string shorthand, int32_t def, std::string usage,
                         bool hidden) {
    target = def;
    Flag& f = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), &target));
    f.hidden = f.hidden || hidden;
    return f;
}

Flag& FlagSet::add_string(std::string& target, std::string name, std::string shorthand, std::string def,
                          std::string usage, bool hidden) {
    target = std::move(def);
    Flag& f = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), &target));
    f.hidden = f.hidden || hidden;
    return f;
}

Flag& FlagSet::add_string_list(std::vector<std::string>& target, std::string name, std::string shorthand,
                               std::vector<std::string> def, std::string usage, bool hidden) {
    target = std::move(def);
    Flag& f = add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), &target));
    f.hidden = f.hidden || hidden;
    return f;
}

Flag* FlagSet::lookup(std::string_view name) const {
    for (const auto& f : m_flags) {
        if (f->name == name) {
            return f.get();
        }
    }
    return nullptr;
}

Flag* FlagSet::lookup_shorthand(std::string_view shorthand) const {
    // Flags without a shorthand store "", so an empty query must not match them.
    if (shorthand.empty()) {
        return nullptr;
    }
    for (const auto& f : m_flags) {
        if (f->shorthand == shorthand) {
            return f.get();
        }
    }
    return nullptr;
}

bool FlagSet::changed(std::string_view name) const {
    const Flag* f = lookup(name);
    return f != nullptr && f->changed();
}

namespace {

// Decides whether help omits the "(default ...)" note. It compares the recorded default text with
// each type's zero text.
bool default_is_zero(const Flag& f) {
    switch (f.type()) {
        case FlagType::Bool:
            return f.def_value == "false";
        case FlagType::Int32:
            return f.def_value == "0";
        case FlagType::String:
            return f.def_value.empty();
        case FlagType::StringList:
            return f.def_value == "[]";
    }
    return false;
}

// The value name shown after the flag: a `backquoted` word of the help text, else
// the type word (none for booleans).
std::pair<std::string, std::string> unquote_usage(const Flag& f) {
    // Example: the usage "write to `file`" yields the value name "file" and the text "write to
    // file". Only the first backquoted pair is used.
    const std::string& usage = f.usage;
    size_t open = usage.find('`');
    if (open != std::string::npos) {
        size_t close = usage.find('`', open + 1);
        if (close != std::string::npos) {
            std::string name = usage.substr(open + 1, close - open - 1);
            std::string text = usage.substr(0, open) + name + usage.substr(close + 1);
            return {name, text};
        }
    }
    switch (f.type()) {
        case FlagType::Bool:
            return {"", usage};
        case FlagType::Int32:
            return {"int32", usage};
        case FlagType::String:
            return {"string", usage};
        case FlagType::StringList:
            return {"strings", usage};
    }
    return {"", usage};
}

}  // namespace

std::string FlagUsages(const std::vector<const Flag*>& flags) {
    std::vector<const Flag*> visible;
    for (const Flag* f : flags) {
        if (!f->hidden) {
            visible.push_back(f);
        }
    }
    // The sort is stable, so flags with equal names keep their input order.
    std::stable_sort(visible.begin(), visible.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

    struct Line {
        std::string head;
        std::string tail;
    };
    std::vector<Line> lines;
    size_t width = 0;
    for (const Flag* f : visible) {
        Line line;
        if (!f->shorthand.empty()) {
            // Heads without a shorthand get six spaces in place of "  -x, ". That way the long
            // names line up in one column.
            line.head = fmt::format("  -{}, --{}", f->shorthand, f->name);
        } else {
            line.head = fmt::format("      --{}", f->name);
        }
        auto [varname, usage] = unquote_usage(*f);
        if (!varname.empty()) {
            line.head += " " + varname;
        }
        // `width` is the longest head, which includes its value name. Every line is padded from
        // that width.
        width = std::max(width, line.head.size());
        line.tail = usage;
        if (!default_is_zero(*f)) {
            if (f->type() == FlagType::String) {
                // Only string defaults are quoted. A string default of "a b" shows as (default "a
                // b"), while an int default of 5 shows as (default 5).
                line.tail += fmt::format(" (default {})", GoQuote(f->def_value));
            } else {
                line.tail += fmt::format(" (default {})", f->def_value);
            }
        }
        lines.push_back(std::move(line));
    }
    std::string out;
    for (const Line& line : lines) {
        // Three blanks after the longest head, as the Go tools align it.
        out += line.head + std::string(width - line.head.size() + 3, ' ') + line.tail + "\n";
    }
    return out;
}

namespace {

std::string flag_display_name(const Flag& f) {
    if (!f.shorthand.empty()) {
        return fmt::format("-{}, --{}", f.shorthand, f.name);
    }
    return fmt::format("--{}", f.name);
}

// The status converts to true on failure. The result wraps the parser's message, as in: invalid
// argument "x" for "-d, --dg-id" flag: strconv.ParseInt: parsing "x": invalid syntax.
Status set_flag(Flag& f, std::string_view value) {
    Status st = f.set(value);
    if (st) {
        return Status::Plain(fmt::format("invalid argument {} for {} flag: {}", GoQuote(value),
                                         GoQuote(flag_display_name(f)), st.message()));
    }
    return Status::Ok();
}

Flag* find_long(const std::vector<Flag*>& flags, std::string_view name) {
    for (Flag* f : flags) {
        if (f->name == name) {
            return f;
        }
    }
    return nullptr;
}

// Only one-character shorthands can match a letter in a cluster such as "-bq".
Flag* find_short(const std::vector<Flag*>& flags, char c) {
    for (Flag* f : flags) {
        if (f->shorthand.size() == 1 && f->shorthand[0] == c) {
            return f;
        }
    }
    return nullptr;
}

}  // namespace

Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    size_t i = 0;
    while (i < args.size()) {
        const std::string& s = args[i++];
        // Non-flag words and a lone "-" are positional, and flags may come before or after them.
        // Scanning continues after positionals.
        if (s.size() < 2 || s[0] != '-') {
            positional.push_back(s);
            continue;
        }
        if (s[1] == '-') {
            if (s.size() == 2) {
                // Everything after "--" is positional, including words that look like flags. The
                // "--" itself is dropped.
                positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
                break;
            }
            std::string_view body = std::string_view(s).substr(2);
            // Words like "---x" and "--=x" are rejected before any name lookup.
            if (body[0] == '-' || body[0] == '=') {
                return Fail(Status::Plain(fmt::format("bad flag syntax: {}", s)));
            }
            size_t eq = body.find('=');
            std::string_view name = body.substr(0, eq);
            Flag* f = find_long(flags, name);
            if (f == nullptr) {
                return Fail(Status::Plain(fmt::format("unknown flag: --{}", name)));
            }
            std::string value;
            if (eq != std::string_view::npos) {
                value = std::string(body.substr(eq + 1));
            } else if (!f->takes_value()) {
                value = "true";
            } else if (i < args.size()) {
                value = args[i++];
            } else {
                return Fail(Status::Plain(fmt::format("flag needs an argument: {}", s)));
            }
            if (Status st = set_flag(*f, value)) {
                return Fail(st);
            }
            continue;
        }
        // A cluster sets each letter in turn: "-bq" sets b and then q. The first flag that takes a
        // value consumes the rest of the cluster ("-n5" gives "5") or, when nothing follows, the
        // next word.
        std::string_view shorts = std::string_view(s).substr(1);
        while (!shorts.empty()) {
            char c = shorts[0];
            Flag* f = find_short(flags, c);
            if (f == nullptr) {
                // The message shows the cluster from the unknown letter on, so "-bz" with an
                // unknown z reads: 'z' in -z.
                return Fail(Status::Plain(fmt::format("unknown shorthand flag: '{}' in -{}", c, shorts)));
            }
            std::string value;
            std::string_view rest = shorts.substr(1);
            // This lets "-b=false" turn off a bool shorthand and makes "-n=5" give "5" rather than
            // "=5".
            if (shorts.size() > 2 && shorts[1] == '=') {
                value = std::string(shorts.substr(2));
                rest = {};
            } else if (!f->takes_value()) {
                value = "true";
            } else if (shorts.size() > 1) {
                value = std::string(shorts.substr(1));
                rest = {};
            } else if (i < args.size()) {
                value = args[i++];
            } else {
                return Fail(Status::Plain(fmt::format("flag needs an argument: '{}' in -{}", c, shorts)));
            }
            if (Status st = set_flag(*f, value)) {
                return Fail(st);
            }
            shorts = rest;
        }
    }
    return positional;
}

}  // namespace cli
