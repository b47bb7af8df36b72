// Fuzzes the LED document: the daemon's LedConfig (input: its wire encoding) turned
// into the administrator's document, written as YAML and as JSON.
//
// Invariants: the YAML reads back (yaml-cpp) to the same document, no text field
// comes back as a plain scalar a YAML 1.1 reader takes for a boolean, null or number,
// and the JSON form parses back with the same texts.

#include <google/protobuf/stubs/logging.h>
#include <yaml-cpp/yaml.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "internal/subcmd/led_document.h"
#include "tests/common/fuzz/fuzz_common.h"
#include "zorqaapi_public.pb.h"

namespace {

using fuzzcommon::check;

// Accepts only well-formed UTF-8. The lead byte fixes the sequence length (2 to 4) and its first
// bits, and each continuation byte must match 10xxxxxx and adds six more bits. A sequence cut off
// at the end of the text fails rather than reading past it.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > s.size()) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, values above U+10FFFF and surrogates. Example: "\xC0\x80"
        // decodes to cp 0 with len 2, which is below 0x80, so the text is invalid.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

// A plain decimal, octal or hexadecimal ("0x", lower case only) integer, or a decimal
// fraction with a point: texts every YAML 1.1 reader resolves to a number.
bool LooksNumeric(const std::string& s) {
    // strtoll skips leading whitespace, so without this test " 12" would count as numeric.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) {
        return false;
    }
    for (char c : s) {
        // Any letter other than 'x' or a hex digit stops the check early, so "inf", "nan" and
        // "0X1F" are never numeric; 'e' passes because it is a hex digit.
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'x' && !std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // Base 0 reads decimal, octal after a leading 0, and hex after "0x"; a full parse makes the
    // text an integer. Example: "010" and "0x1f" are true, while "08" stops at '8' and goes on.
    char* end = nullptr;
    (void)std::strtoll(s.c_str(), &end, 0);
    if (*end == '\0') {
        return true;
    }
    // Only texts with a point and no 'x' reach strtod, so an exponent counts only with a point:
    // "1.5e3" is true, "1e3" is false, and "0x1.8" never reaches strtod's hex-float parsing.
    if (s.find('.') == std::string::npos || s.find_first_of("xp") != std::string::npos) {
        return false;
    }
    (void)std::strtod(s.c_str(), &end);
    return *end == '\0';
}

// One text field read back: the same text, and quoted whenever plain would mean
// something else.
void CheckText(const YAML::Node& node, const std::string& text, const char* what) {
    // The node must exist, be a scalar and give back exactly the original text.
    check(node.IsDefined() && node.IsScalar(), what);
    check(node.as<std::string>() == text, what);
    if (node.Tag() == "?") {  // a plain scalar
        bool as_bool = false;
        // decode returns true when yaml-cpp accepts the text as a boolean, so a plain scalar it
        // accepts fails the check.
        check(!YAML::convert<bool>::decode(node, as_bool), "a text reads as a YAML boolean");
        check(!LooksNumeric(text), "a text reads as a YAML number");
        check(text != "~" && text != "null" && text != "Null" && text != "NULL", "a text reads as YAML null");
    }
}

// Reads the YAML back and compares it with doc: the flags and the offset by typed value, every
// text through CheckText. For the nested register, state and pattern tables it checks one path in
// each.
void CheckYaml(const subcmd::LedConfig& doc, const std::string& yaml) {
    YAML::Node root;
    try {
        // A parse error throws, and the catch turns it into a failed check.
        root = YAML::Load(yaml);
    } catch (const YAML::Exception& e) {
        check(false, "the LED document's YAML does not read back");
    }
    check(root.IsMap(), "the LED document is not a mapping");
    check(root["auto_import"].as<bool>() == doc.AutoImport, "auto_import changed");
    check(root["init_all_led"].as<bool>() == doc.InitAllLed, "init_all_led changed");
    check(root["slot_id_offset"].as<uint32_t>() == doc.SlotIdOffset, "slot_id_offset changed");
    CheckText(root["vendor"], doc.Vendor, "vendor changed");
    CheckText(root["product"], doc.Product, "product changed");
    CheckText(root["enabled_cmd"], doc.EnabledCmd, "enabled_cmd changed");
    const YAML::Node bdf = root["led_bdf"];
    // The bus address list must keep its length, and its entries are compared in order.
    check(bdf.IsSequence() && bdf.size() == doc.LedBdf.size(), "led_bdf changed");
    for (size_t i = 0; i < doc.LedBdf.size(); ++i) {
        CheckText(bdf[i], doc.LedBdf[i], "a bus address changed");
    }
    CheckText(root["led_reg"]["pwr"]["addr"], doc.Reg.Pwr.Addr, "a register changed");
    CheckText(root["led_state"]["attn"]["blink"], doc.State.Attn.Blink, "a state value changed");
    CheckText(root["led_pattern"]["locate"]["attn"], doc.Pattern.Locate.Attn, "a pattern word changed");
    const YAML::Node special = root["special_pattern"];
    // special_pattern must be a mapping with as many names as doc. Each named list is compared
    // step by step: LED type and state as texts, duration as a number.
    check(special.IsMap() && special.size() == doc.SpecialPattern.size(), "special_pattern changed");
    for (const auto& [name, steps] : doc.SpecialPattern) {
        const YAML::Node list = special[name];
        check(list.IsSequence() && list.size() == steps.size(), "a special pattern changed");
        for (size_t i = 0; i < steps.size(); ++i) {
            CheckText(list[i]["led_type"], steps[i].LedType, "a step's LED changed");
            CheckText(list[i]["stat"], steps[i].Stat, "a step's state changed");
            check(list[i]["ms"].as<uint32_t>() == steps[i].Ms, "a step's duration changed");
        }
    }
}

// Dumps doc as JSON and parses it back. The replace handler turns invalid UTF-8 into U+FFFD rather
// than throwing, and parse with exceptions off marks a failure as discarded. Texts are compared
// only when valid, because a replacement alters them; the count of special patterns is checked
// every time.
void CheckJson(const subcmd::LedConfig& doc, bool texts_valid) {
    nlohmann::ordered_json tree;
    to_json(tree, doc);
    const std::string text = tree.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    auto back = nlohmann::json::parse(text, nullptr, false);
    check(!back.is_discarded(), "the LED document's JSON does not parse");
    if (texts_valid) {
        check(back["Vendor"] == doc.Vendor && back["Product"] == doc.Product && back["EnabledCmd"] == doc.EnabledCmd,
              "a text changed in the JSON form");
    }
    check(back["SpecialPattern"].size() == doc.SpecialPattern.size(), "special patterns changed in the JSON form");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The wire decoder's complaints (e.g. about invalid UTF-8) are expected here.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

// Inputs that are not a valid LedConfig wire message are skipped. Encoding must succeed when the
// three texts are valid UTF-8 and may fail otherwise. Any YAML that is produced must be nonempty
// and must not end in a line break. The YAML is read back only for valid texts, while JSON is
// checked for every decoded input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zqapi::LedConfig wire;
    if (!wire.ParseFromArray(data, static_cast<int>(size))) {
        return 0;
    }
    const subcmd::LedConfig doc = subcmd::ConvertLedConf(wire);
    const bool texts_valid = ValidUtf8(doc.Vendor) && ValidUtf8(doc.Product) && ValidUtf8(doc.EnabledCmd);
    auto yaml = subcmd::EncodeLedYaml(doc);
    if (texts_valid) {
        check(yaml.has_value(), "the LED document does not encode");
    }
    if (yaml) {
        check(!yaml->empty() && yaml->back() != '\n', "the LED document ends in a line break");
        if (texts_valid) {
            CheckYaml(doc, *yaml);
        }
    }
    CheckJson(doc, texts_valid);
    return 0;
}
