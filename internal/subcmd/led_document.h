#pragma once
// The LED configuration as administrators read it: the daemon's LedConfig turned into
// texts and words (ConvertLedConf), and that document written as YAML 1.1 (EncodeLedYaml).

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/zqoutput/status.h"
#include "zorqaapi_public.pb.h"

namespace subcmd {

struct LedRegEntry {
    std::string Addr;
    std::string Mask;
};

struct LedReg {
    LedRegEntry Pwr;
    LedRegEntry Attn;
};

struct LedStateEntry {
    std::string Off;
    std::string On;
    std::string Blink;
};

struct LedState {
    LedStateEntry Pwr;
    LedStateEntry Attn;
};

struct LedPairStatesEntry {
    std::string Pwr;
    std::string Attn;
};

struct LedPattern {
    LedPairStatesEntry Normal;
    LedPairStatesEntry Failure;
    LedPairStatesEntry Rebuild;
    LedPairStatesEntry Locate;
};

struct LedSpecialPatternStep {
    std::string LedType;
    std::string Stat;
    uint32_t Ms = 0;
};

// The display form of the daemon's LedConfig, fields in document order.
struct LedConfig {
    bool AutoImport = false;
    std::string Vendor;
    std::string Product;
    std::string EnabledCmd;
    bool InitAllLed = false;
    uint32_t SlotIdOffset = 0;
    bool UseConfAddr = false;
    bool UseConfPattern = false;
    std::vector<std::string> LedBdf;  // JSON null when empty
    LedReg Reg;
    LedState State;
    LedPattern Pattern;
    std::map<std::string, std::vector<LedSpecialPatternStep>> SpecialPattern;
};

// JSON form: the field names are the keys, in order.
void to_json(nlohmann::ordered_json& j, const LedConfig& doc);

// The document for the daemon's `wire` configuration. Bus addresses combine led_domain[i]
// and led_bdf[i]; a domain list shorter than the address list counts the missing domains
// as 0. Registers and state values show only with use_conf_addr, pattern words only with
// use_conf_pattern.
LedConfig ConvertLedConf(const zqapi::LedConfig& wire);

// The document as YAML 1.1 (no final line break): keys in document order, special-pattern
// names sorted, and every text a YAML 1.1 reader would take for something else (a number,
// a hexadecimal number, true/false, on/off, yes/no, null, ...) double-quoted. Fails when
// the emitter cannot encode a text.
zqoutput::Result<std::string> EncodeLedYaml(const LedConfig& doc);

}  // namespace subcmd
