#pragma once
// The JSON form of a daemon message inside a command's result.

#include <string>

#include <google/protobuf/message.h>
#include <nlohmann/json.hpp>

namespace zqapi {

// Encodes any daemon message by reflection: keys are the schema's snake_case field
// names in declaration order; fields holding their zero value (0, false, "", empty
// list or map, absent message) are left out; enumerations and 64-bit integers are
// JSON numbers; bytes are Base64; maps are objects keyed by the key's text, sorted
// as text; a one-of group is always present under its CamelCase name (e.g. "Value"):
// null when unset, else {"<CamelCase member name>": value}. Unknown fields are
// dropped. Invalid UTF-8 in strings becomes U+FFFD, so dumping never throws.
nlohmann::ordered_json MessageToJson(const google::protobuf::Message& message);

// A schema identifier in CamelCase the way the daemon's record types name it
// ("led_conf" -> "LedConf", "spdk_512e" -> "Spdk_512E").
std::string CamelCaseName(const std::string& snake_name);

}  // namespace zqapi
