// Fuzzes the device-prefix grammar: prefixed range expansion, the prefix check and
// the completion filters. Input lines: the argument first, then the prefixes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pkg/common/args.h"
#include "pkg/common/ranges.h"
#include "tests/common/fuzz/fuzz_common.h"

// split_lines returns at least one part, even for empty input, so the first line is always the
// argument and the rest are prefixes, with "/dev/nvme" used when none are given. ExpandRangeArg
// must never return an empty list: it returns either the argument alone and unchanged, or devices
// that each start with a prefix. CheckValidPrefix must fail exactly when some line, the argument
// included, starts with no prefix. GetAllMatchedPrefix may only shrink the list, and
// RemoveExistArgs must drop every typed line from the prefixes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto lines = fuzzcommon::split_lines(text);
    const std::string arg = lines.front();
    std::vector<std::string> prefixes(lines.begin() + 1, lines.end());
    if (prefixes.empty()) {
        prefixes = {"/dev/nvme"};
    }

    auto devices = common::ExpandRangeArg(prefixes, arg, 0, 127);
    if (devices) {
        fuzzcommon::check(!devices->empty(), "ExpandRangeArg gave nothing");
        bool passed_through = devices->size() == 1 && devices->front() == arg;
        if (!passed_through) {
            for (const std::string& device : *devices) {
                bool prefixed = std::any_of(prefixes.begin(), prefixes.end(),
                                            [&](const std::string& p) { return device.starts_with(p); });
                fuzzcommon::check(prefixed, "expanded device lost its prefix");
            }
        }
    }

    std::string message = common::CheckValidPrefix(prefixes, lines);
    bool all_prefixed = std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return line.starts_with(p); });
    });
    fuzzcommon::check(message.empty() == all_prefixed, "CheckValidPrefix verdict wrong");

    auto matched = common::GetAllMatchedPrefix(prefixes, arg);
    fuzzcommon::check(matched.size() <= prefixes.size(), "GetAllMatchedPrefix grew the list");
    auto rest = common::RemoveExistArgs(prefixes, lines);
    for (const std::string& line : lines) {
        fuzzcommon::check(std::find(rest.begin(), rest.end(), line) == rest.end(), "RemoveExistArgs kept a typed arg");
    }
    return 0;
}
