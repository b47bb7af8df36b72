// Fuzzes the SED key file reader. Errors never show key material: no byte that only
// ever appears after a comma in the text may appear in an error. What it reads,
// written back one "identifier,key" line each, reads back the same.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/subcmd/sed_key_file.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

constexpr std::string_view k_file = "keys.txt";

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Checks that `message` holds no byte that appears in the text only as part of a key
// (after the first comma of its line), bytes of the fixed wording and file name aside.
void CheckNoKeyBytes(std::string_view text, const std::string& message) {
    std::array<bool, 256> shown{};
    std::array<bool, 256> secret{};
    auto mark = [](std::array<bool, 256>& set, std::string_view s) {
        for (unsigned char c : s) {
            set[c] = true;
        }
    };
    mark(shown, "Invalid format in file , line : *** GUID 0123456789");
    mark(shown, k_file);
    for (std::string_view line : Lines(text)) {
        const size_t comma = line.find(',');
        mark(shown, line.substr(0, comma));
        if (comma != std::string_view::npos) {
            mark(secret, line.substr(comma + 1));
        }
    }
    for (unsigned char c : message) {
        fuzzcommon::check(!secret[c] || shown[c], "an error shows key material");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = subcmd::ParseSedKeyText(text, std::string(k_file));
    if (!config) {
        const std::string& message = config.error().message();
        fuzzcommon::check(
            message.starts_with("Invalid format in file keys.txt, line ") || message.starts_with("Invalid GUID: "),
            "unexpected key file error");
        CheckNoKeyBytes(text, message);
        return 0;
    }

    std::string written;
    for (const auto& [id, key] : config->key_map()) {
        fuzzcommon::check(id.starts_with("nqn.") || id.starts_with("t10.") || id.starts_with("naa."),
                          "identifier without a known prefix");
        fuzzcommon::check(key.range_key_size() == 1 && key.range_key().contains(0), "key not in range 0");
        const std::string& secret = key.range_key().at(0);
        fuzzcommon::check(secret.find_first_of(" ,\n") == std::string::npos, "key holds a blank, comma or line break");
        // "\r\n": a key ending in '\r' keeps it, as it did in the text read.
        written += id + "," + secret + "\r\n";
    }
    auto again = subcmd::ParseSedKeyText(written, std::string(k_file));
    fuzzcommon::check(again.has_value() && again->key_map_size() == config->key_map_size(),
                      "written key file does not read back");
    for (const auto& [id, key] : config->key_map()) {
        fuzzcommon::check(
            again->key_map().contains(id) && again->key_map().at(id).range_key().at(0) == key.range_key().at(0),
            "key changed on the way back");
    }
    return 0;
}
