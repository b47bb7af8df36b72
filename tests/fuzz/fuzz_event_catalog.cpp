// Fuzzes the event message catalogue: the document decoder with its re-keying by
// code, and the placeholder substitution of a message. Input: the catalogue
// document, then optionally a NUL byte and one more message text.
//
// Invariants: every key of a decoded catalogue is its entry's code in decimal; the
// catalogue written back as JSON decodes to the same map; the substitution agrees
// with a plain reference reading of the "${key}" rule and never rescans a value.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/zqutils/event_catalog.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

using fuzzcommon::check;

// Values with the awkward shapes: one that itself looks like a placeholder (it must
// not be expanded again), an empty key and value, a key holding "${".
const std::map<std::string, std::string>& Values() {
    static const std::map<std::string, std::string> k_values = {
        {"DeviceName", "nvme0n1"}, {"DGId", "${DGId}"},    {"", "<empty key>"}, {"VDId", ""},
        {"a${b", "nested"},        {"Detail", "${Detail"},
    };
    return k_values;
}

// The rule read directly: at "${", the key runs to the first "}" unless a newline
// comes first (then "$" is plain text); a known key is replaced, an unknown one kept.
std::string Reference(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "${") != 0) {
            out += text[i++];
            continue;
        }
        size_t end = i + 2;
        while (end < text.size() && text[end] != '}' && text[end] != '\n') {
            ++end;
        }
        if (end == text.size()) {
            out.append(text.substr(i));
            break;
        }
        if (text[end] == '\n') {
            out += text[i++];
            continue;
        }
        auto it = values.find(std::string(text.substr(i + 2, end - i - 2)));
        out.append(it == values.end() ? text.substr(i, end + 1 - i) : std::string_view(it->second));
        i = end + 1;
    }
    return out;
}

void CheckReplace(std::string_view text) {
    const std::string replaced = zqutils::ParseAndReplace(text, Values());
    check(replaced == Reference(text, Values()), "substitution differs from the reference reading");
    check(zqutils::ParseAndReplace(text, std::map<std::string, std::string>{}) == text,
          "substitution without values changed the text");
}

nlohmann::json Written(const zqutils::ZorqaEventMap& map) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, entry] : map) {
        nlohmann::json messages = nlohmann::json::object();
        for (const auto& [version, text] : entry.messages) {
            messages[version] = text;
        }
        doc["E" + key] = {{"code", entry.code}, {"severity", entry.severity}, {"messages", messages}};
    }
    return doc;
}

void CheckCatalog(std::string_view document) {
    auto map = zqutils::ParseEventCatalog(document);
    if (!map) {
        check(!map.error().message().empty(), "catalogue error without a message");
        return;
    }
    for (const auto& [key, entry] : *map) {
        check(key == std::to_string(entry.code), "catalogue key is not the entry's code");
        for (const auto& [version, text] : entry.messages) {
            CheckReplace(text);
        }
    }
    // The decoder keeps only valid UTF-8, so writing the map back cannot fail.
    auto again = zqutils::ParseEventCatalog(Written(*map).dump());
    check(again.has_value(), "written catalogue does not decode");
    check(again->size() == map->size(), "written catalogue has another number of entries");
    for (const auto& [key, entry] : *map) {
        auto it = again->find(key);
        check(it != again->end(), "written catalogue lost an entry");
        check(it->second.code == entry.code && it->second.severity == entry.severity &&
                  it->second.messages == entry.messages,
              "written catalogue changed an entry");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    CheckCatalog(input.substr(0, nul));
    if (nul != std::string_view::npos) {
        CheckReplace(input.substr(nul + 1));
    }
    return 0;
}
