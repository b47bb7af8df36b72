/*
 * Checks command arguments and filters completion candidates. Each check returns an empty string
 * on success, or the message for the first failing argument. The count checks also come as
 * ArgsValidator closures that hold n by value.
 */
#include "pkg/common/args.h"

#include <array>

#include <fmt/format.h>

#include "pkg/common/text.h"

namespace common {

// An empty prefix matches every argument. With no prefixes any argument fails, and an empty
// argument list always passes.
std::string CheckValidPrefix(const std::vector<std::string>& prefixes, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        bool matched = false;
        for (const std::string& prefix : prefixes) {
            if (arg.starts_with(prefix)) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            return fmt::format("Invalid prefix: {} (Expects: {})", arg, FormatList(prefixes));
        }
    }
    return {};
}

std::string CheckValidUTF8(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (!IsValidUTF8(arg)) {
            return fmt::format("Invalid UTF-8 text: {}", QuoteText(arg));
        }
    }
    return {};
}

std::string MinArgs(const std::vector<std::string>& args, int n) {
    // An n of zero or less never fails; n=2 with one argument does.
    if (n > 0 && args.size() < static_cast<std::size_t>(n)) {
        return fmt::format("Requires at least {} argument(s)", n);
    }
    return {};
}

std::string ExactArgs(const std::vector<std::string>& args, int n) {
    // A negative n always fails, as no size can equal it; n=0 accepts only an empty list.
    if (n < 0 || args.size() != static_cast<std::size_t>(n)) {
        return fmt::format("Requires exactly {} argument(s)", n);
    }
    return {};
}

ArgsValidator MinArgs(int n) {
    return [n](const std::vector<std::string>& args) { return MinArgs(args, n); };
}

ArgsValidator ExactArgs(int n) {
    return [n](const std::vector<std::string>& args) { return ExactArgs(args, n); };
}

std::vector<std::string> GetAllMatchedPrefix(const std::vector<std::string>& candidates, std::string_view typed) {
    std::vector<std::string> matched;
    for (const std::string& candidate : candidates) {
        if (candidate.starts_with(typed)) {
            matched.push_back(candidate);
        }
    }
    return matched;
}

std::vector<std::string> RemoveExistArgs(std::vector<std::string> candidates, const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        std::size_t i = 0;
        while (i < candidates.size()) {
            // This is a swap-remove. For example, {a,b,c,b} minus b moves the last b into slot 1
            // and pops, rechecks slot 1, then moves c in and pops, leaving {a,c}. Every duplicate
            // is removed.
            if (candidates[i] == arg) {
                if (i + 1 != candidates.size()) {
                    candidates[i] = std::move(candidates.back());
                }
                candidates.pop_back();
                continue;  // the moved entry now sits at i and is checked too
            }
            ++i;
        }
    }
    return candidates;
}

bool IsValidGUID(std::string_view text) {
    // Only the prefix is checked, so "nqn." alone is accepted.
    static constexpr std::array<std::string_view, 3> k_guid_prefixes = {"nqn.", "t10.", "naa."};
    for (std::string_view prefix : k_guid_prefixes) {
        if (text.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace common
