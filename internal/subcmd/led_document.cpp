/*
 * Turns the daemon's LED configuration message into an LedConfig document and writes that document
 * as either ordered JSON or YAML. ConvertLedConf maps numeric keys and states to words, registers
 * and state values to hex strings, and each BDF to a padded hex address. to_json and EncodeLedYaml
 * then read only the document, each in a fixed key order. Register, state and pattern sections are
 * filled only when their use_conf switches are on; otherwise they keep LedConfig's defaults. The
 * YAML writer quotes any text that a YAML 1.1 reader would not read back as a string.
 */
#include "internal/subcmd/led_document.h"

#include <fmt/core.h>
#include <yaml-cpp/yaml.h>

#include <regex>

namespace subcmd {
namespace {

// Unknown state numbers fall back to off instead of failing; for example, 7 prints as off.
std::string StateWord(uint32_t state) {
    switch (state) {
        case 1:
            return "on";
        case 2:
            return "blink";
        default:
            return "off";
    }
}

std::string TypeWord(uint32_t type) {
    switch (type) {
        case 0:
            return "pwr";
        case 1:
            return "attn";
        default:
            return "unknown";
    }
}

// Every key outside the listed ones becomes unknown, so several wire keys can share that word in
// SpecialPattern.
std::string PatternWord(int32_t key) {
    switch (key) {
        case 0:
            return "normal";
        case 1:
            return "failure";
        case 2:
            return "rebuild";
        case 3:
            return "locate";
        case 4:
            return "hotspare";
        case 6:
            return "missing";
        default:
            return "unknown";
    }
}

// Always with the "0x" prefix, also for zero ("0x0").
std::string Hex(uint64_t value) { return fmt::format("{:#x}", value); }

// A missing key reads as 0, which Hex then writes as 0x0.
template <typename Map>
uint32_t EntryOrZero(const Map& map, int32_t key) {
    auto it = map.find(key);
    return it == map.end() ? 0 : it->second;
}

// Keys 0, 1 and 2 fill Off, On and Blink in that order, the same numbering StateWord uses for off,
// on and blink.
LedStateEntry StateEntry(const google::protobuf::Map<int32_t, uint32_t>& states) {
    return LedStateEntry{Hex(EntryOrZero(states, 0)), Hex(EntryOrZero(states, 1)), Hex(EntryOrZero(states, 2))};
}

// A pattern key absent from the wire map shows as off for both LEDs.
LedPairStatesEntry PairEntry(const google::protobuf::Map<int32_t, zqapi::LedPairState>& pattern, int32_t key) {
    auto it = pattern.find(key);
    if (it == pattern.end()) {
        return LedPairStatesEntry{"off", "off"};
    }
    return LedPairStatesEntry{StateWord(it->second.pwr()), StateWord(it->second.attn())};
}

// The plain scalars that a YAML 1.1 reader resolves to something other than a string.
bool ReadsAsOtherType(const std::string& text) {
    // Built once, on the first call. regex_match needs the whole text to match, so "yes" is quoted
    // but "yes please" stays plain.
    static const std::regex k_other(
        // booleans and null
        "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|~|null|Null|NULL"
        // integers: binary, octal, decimal, hexadecimal, sexagesimal
        "|[-+]?0b[01_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+"
        // floats, infinities, not-a-number
        "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*"
        "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
        // timestamps, merge and value keys
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?|<<|=");
    return std::regex_match(text, k_other);
}

void EmitText(YAML::Emitter& e, const std::string& text) {
    // A carriage return is a line break to a YAML reader, yet the emitter leaves it bare
    // in a plain scalar (the one before the next line break is then lost); quoted, it
    // is written as an escape.
    if (text.empty() || text.find('\r') != std::string::npos || ReadsAsOtherType(text)) {
        // Quoting the empty string keeps it from being read back as null.
        e << YAML::DoubleQuoted;
    }
    e << text;
}

void EmitKeyText(YAML::Emitter& e, const char* key, const std::string& text) {
    e << YAML::Key;
    // Keys go through the same quoting check as values.
    EmitText(e, key);
    e << YAML::Value;
    EmitText(e, text);
}

void EmitPair(YAML::Emitter& e, const char* key, const LedPairStatesEntry& entry) {
    e << YAML::Key << key << YAML::Value << YAML::BeginMap;
    EmitKeyText(e, "pwr", entry.Pwr);
    EmitKeyText(e, "attn", entry.Attn);
    e << YAML::EndMap;
}

void EmitStates(YAML::Emitter& e, const char* key, const LedStateEntry& entry) {
    e << YAML::Key << key << YAML::Value << YAML::BeginMap;
    // The keys off and on are double-quoted here by EmitText, since a YAML 1.1 reader would take
    // them as booleans.
    EmitKeyText(e, "off", entry.Off);
    EmitKeyText(e, "on", entry.On);
    EmitKeyText(e, "blink", entry.Blink);
    e << YAML::EndMap;
}

void EmitReg(YAML::Emitter& e, const char* key, const LedRegEntry& entry) {
    e << YAML::Key << key << YAML::Value << YAML::BeginMap;
    EmitKeyText(e, "addr", entry.Addr);
    EmitKeyText(e, "mask", entry.Mask);
    e << YAML::EndMap;
}

nlohmann::ordered_json PairJson(const LedPairStatesEntry& p) { return {{"Pwr", p.Pwr}, {"Attn", p.Attn}}; }

}  // namespace

// Writes the JSON keys in this fixed order through ordered_json. SpecialPattern keeps the sorted
// names of its std::map.
void to_json(nlohmann::ordered_json& j, const LedConfig& doc) {
    nlohmann::ordered_json special = nlohmann::ordered_json::object();
    for (const auto& [name, steps] : doc.SpecialPattern) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& s : steps) {
            list.push_back({{"LedType", s.LedType}, {"Stat", s.Stat}, {"Ms", s.Ms}});
        }
        special[name] = std::move(list);
    }
    auto reg = [](const LedRegEntry& r) { return nlohmann::ordered_json{{"Addr", r.Addr}, {"Mask", r.Mask}}; };
    auto state = [](const LedStateEntry& s) {
        return nlohmann::ordered_json{{"Off", s.Off}, {"On", s.On}, {"Blink", s.Blink}};
    };
    j = nlohmann::ordered_json::object();
    j["AutoImport"] = doc.AutoImport;
    j["Vendor"] = doc.Vendor;
    j["Product"] = doc.Product;
    j["EnabledCmd"] = doc.EnabledCmd;
    j["InitAllLed"] = doc.InitAllLed;
    j["SlotIdOffset"] = doc.SlotIdOffset;
    j["UseConfAddr"] = doc.UseConfAddr;
    j["UseConfPattern"] = doc.UseConfPattern;
    // An empty BDF list is written as null rather than as an empty array.
    j["LedBdf"] = doc.LedBdf.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(doc.LedBdf);
    j["Reg"] = {{"Pwr", reg(doc.Reg.Pwr)}, {"Attn", reg(doc.Reg.Attn)}};
    j["State"] = {{"Pwr", state(doc.State.Pwr)}, {"Attn", state(doc.State.Attn)}};
    j["Pattern"] = {{"Normal", PairJson(doc.Pattern.Normal)},
                    {"Failure", PairJson(doc.Pattern.Failure)},
                    {"Rebuild", PairJson(doc.Pattern.Rebuild)},
                    {"Locate", PairJson(doc.Pattern.Locate)}};
    j["SpecialPattern"] = std::move(special);
}

LedConfig ConvertLedConf(const zqapi::LedConfig& wire) {
    LedConfig doc;
    doc.AutoImport = wire.auto_import();
    doc.Vendor = wire.vendor();
    doc.Product = wire.product();
    doc.EnabledCmd = wire.enabled_cmd();
    doc.InitAllLed = wire.init_all_led();
    doc.SlotIdOffset = wire.slot_id_offset();
    doc.UseConfAddr = wire.use_conf_addr();
    doc.UseConfPattern = wire.use_conf_pattern();

    for (int i = 0; i < wire.led_bdf_size(); ++i) {
        // A BDF with no matching domain entry takes domain 0.
        const uint64_t domain = i < wire.led_domain_size() ? wire.led_domain(i) : 0;
        // The domain sits above the 24-bit BDF. For example, domain 1 and BDF 0x3a00 give
        // 0x01003a00: 0x followed by eight zero-padded digits.
        const uint64_t address = (domain << 24) + wire.led_bdf(i);
        doc.LedBdf.push_back(fmt::format("{:#010x}", address));
    }

    if (wire.use_conf_addr()) {
        // The registers are configured addresses like the state values, so they show under
        // the same switch and in the same form.
        doc.Reg.Pwr = LedRegEntry{Hex(wire.pwr_reg().addr()), Hex(wire.pwr_reg().mask())};
        doc.Reg.Attn = LedRegEntry{Hex(wire.attn_reg().addr()), Hex(wire.attn_reg().mask())};
        doc.State.Pwr = StateEntry(wire.pwr_state());
        doc.State.Attn = StateEntry(wire.attn_state());
    }

    if (wire.use_conf_pattern()) {
        doc.Pattern.Normal = PairEntry(wire.pattern(), 0);
        doc.Pattern.Failure = PairEntry(wire.pattern(), 1);
        doc.Pattern.Rebuild = PairEntry(wire.pattern(), 2);
        doc.Pattern.Locate = PairEntry(wire.pattern(), 3);
    }

    // Keys in ascending order, so that of two keys with the same word the higher one wins
    // on every run (the wire map has no order).
    std::map<int32_t, const zqapi::LedPatternSteps*> by_key;
    for (const auto& [key, steps] : wire.special_pattern()) {
        by_key[key] = &steps;
    }
    for (const auto& [key, steps] : by_key) {
        std::vector<LedSpecialPatternStep> list;
        for (const auto& step : steps->pattern_steps()) {
            list.push_back(LedSpecialPatternStep{TypeWord(step.type()), StateWord(step.stat()), step.ms()});
        }
        doc.SpecialPattern[PatternWord(key)] = std::move(list);
    }
    return doc;
}

// Emits one top-level map in a fixed key order. Booleans and numbers go in directly, and text goes
// through EmitText.
zqoutput::Result<std::string> EncodeLedYaml(const LedConfig& doc) {
    YAML::Emitter e;
    e << YAML::BeginMap;
    e << YAML::Key << "auto_import" << YAML::Value << doc.AutoImport;
    EmitKeyText(e, "vendor", doc.Vendor);
    EmitKeyText(e, "product", doc.Product);
    EmitKeyText(e, "enabled_cmd", doc.EnabledCmd);
    e << YAML::Key << "init_all_led" << YAML::Value << doc.InitAllLed;
    e << YAML::Key << "slot_id_offset" << YAML::Value << doc.SlotIdOffset;
    e << YAML::Key << "use_conf_addr" << YAML::Value << doc.UseConfAddr;
    e << YAML::Key << "use_conf_pattern" << YAML::Value << doc.UseConfPattern;

    e << YAML::Key << "led_bdf" << YAML::Value;
    // An empty list is switched to flow style so it is written as [] on the same line as its key.
    if (doc.LedBdf.empty()) {
        e << YAML::Flow;
    }
    e << YAML::BeginSeq;
    for (const auto& bdf : doc.LedBdf) {
        EmitText(e, bdf);
    }
    e << YAML::EndSeq;

    e << YAML::Key << "led_reg" << YAML::Value << YAML::BeginMap;
    EmitReg(e, "pwr", doc.Reg.Pwr);
    EmitReg(e, "attn", doc.Reg.Attn);
    e << YAML::EndMap;

    e << YAML::Key << "led_state" << YAML::Value << YAML::BeginMap;
    EmitStates(e, "pwr", doc.State.Pwr);
    EmitStates(e, "attn", doc.State.Attn);
    e << YAML::EndMap;

    e << YAML::Key << "led_pattern" << YAML::Value << YAML::BeginMap;
    EmitPair(e, "normal", doc.Pattern.Normal);
    EmitPair(e, "failure", doc.Pattern.Failure);
    EmitPair(e, "rebuild", doc.Pattern.Rebuild);
    EmitPair(e, "locate", doc.Pattern.Locate);
    e << YAML::EndMap;

    e << YAML::Key << "special_pattern" << YAML::Value;
    if (doc.SpecialPattern.empty()) {
        e << YAML::Flow;
    }
    e << YAML::BeginMap;
    for (const auto& [name, steps] : doc.SpecialPattern) {  // std::map: sorted names
        e << YAML::Key;
        EmitText(e, name);
        e << YAML::Value;
        if (steps.empty()) {
            e << YAML::Flow;
        }
        e << YAML::BeginSeq;
        for (const auto& step : steps) {
            e << YAML::BeginMap;
            EmitKeyText(e, "led_type", step.LedType);
            EmitKeyText(e, "stat", step.Stat);
            e << YAML::Key << "ms" << YAML::Value << step.Ms;
            e << YAML::EndMap;
        }
        e << YAML::EndSeq;
    }
    e << YAML::EndMap;
    e << YAML::EndMap;

    // Emitter errors, such as unbalanced Begin/End calls, come back as a plain status instead of a
    // partial text.
    if (!e.good()) {
        return zqoutput::Fail(zqoutput::Status::Plain(e.GetLastError()));
    }
    // size() is passed so that the returned string holds exactly the emitted bytes.
    return std::string(e.c_str(), e.size());
}

}  // namespace subcmd
