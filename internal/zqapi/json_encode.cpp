/*
 * Turns any protobuf message into an ordered JSON object by walking its descriptor with
 * reflection. MessageToJson visits fields in declaration order and hands each to a helper by
 * shape: oneof_json for a one-of group, map_json for a map, element_json for each list item,
 * singular_json for the rest. Nested messages recurse back into MessageToJson. Strings pass
 * through valid_utf8 and bytes through base64 before they become JSON values, so a later dump sees
 * only valid UTF-8. One-of groups and their members are named by CamelCaseName, while plain fields
 * keep their schema names.
 */
#include "internal/zqapi/json_encode.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zqapi {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::OneofDescriptor;
using google::protobuf::Reflection;
using Json = nlohmann::ordered_json;

// True for a byte of the form 10xxxxxx, the only form allowed after a lead byte.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when malformed.
size_t utf8_sequence_length(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(i);
    // Counts the bytes remaining from i, lead included. Each branch checks this count before
    // reading ahead, so a sequence cut off at the end of the string yields 0.
    const size_t left = s.size() - i;
    if (c < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only encode values below 0x80, which is an
    // overlong form.
    if (c >= 0xC2 && c <= 0xDF) {
        return left >= 2 && is_continuation(at(i + 1)) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !is_continuation(at(i + 1)) || !is_continuation(at(i + 2))) {
            return 0;
        }
        // Overlong forms and UTF-16 surrogates are not valid UTF-8.
        if ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !is_continuation(at(i + 1)) || !is_continuation(at(i + 2)) || !is_continuation(at(i + 3))) {
            return 0;
        }
        // An F0 lead with a second byte below 90 is overlong, and an F4 lead with a second byte
        // above 8F would pass U+10FFFF.
        if ((c == 0xF0 && at(i + 1) < 0x90) || (c == 0xF4 && at(i + 1) > 0x8F)) {
            return 0;
        }
        return 4;
    }
    // Stray continuation bytes (80 to BF) and the leads C0, C1 and F5 to FF end here.
    return 0;
}

// Each byte that does not start a well-formed sequence becomes U+FFFD.
std::string valid_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // On 0 only the one bad byte is skipped, so the next byte gets its own chance to start a
        // sequence. E0 80 41 becomes U+FFFD, U+FFFD, A: the three-byte lead lacks a second
        // continuation byte, and 80 cannot start a sequence.
        const size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

// Standard Base64 with '=' padding: each 3 bytes become 4 characters. For "ab" the two-byte tail
// gives v = 0x616200, written as "YWI=".
std::string base64(const std::string& bytes) {
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // The condition i + 2 < size holds while a full group of three remains, so the loop leaves 0,
    // 1 or 2 bytes for the tail.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        // One leftover byte gives two characters and "==", two leftover bytes give three
        // characters and "=".
        out += rest == 2 ? k_alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A float written as a double would show its binary error (0.1f as
// 0.10000000149011612); go through the shortest text that round-trips the float.
Json float_json(float value) {
    char text[64];
    // to_chars gets one byte less than the buffer, so the terminator written next always fits.
    const auto end = std::to_chars(text, text + sizeof(text) - 1, value).ptr;
    *end = '\0';
    // strtod reads the short text back as the nearest double, so 0.1f is emitted as 0.1.
    return std::strtod(text, nullptr);
}

// Reads one non-repeated field by its C++ type. An enumeration gives its number, not its name. A
// nested message recurses, so a message value of a map entry that is unset comes out as {}.
Json singular_json(const Message& message, const Reflection& reflection, const FieldDescriptor& field) {
    switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return reflection.GetInt32(message, &field);
    case FieldDescriptor::CPPTYPE_INT64:
        return reflection.GetInt64(message, &field);
    case FieldDescriptor::CPPTYPE_UINT32:
        return reflection.GetUInt32(message, &field);
    case FieldDescriptor::CPPTYPE_UINT64:
        return reflection.GetUInt64(message, &field);
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return reflection.GetDouble(message, &field);
    case FieldDescriptor::CPPTYPE_FLOAT:
        return float_json(reflection.GetFloat(message, &field));
    case FieldDescriptor::CPPTYPE_BOOL:
        return reflection.GetBool(message, &field);
    case FieldDescriptor::CPPTYPE_ENUM:
        return reflection.GetEnumValue(message, &field);
    case FieldDescriptor::CPPTYPE_STRING: {
        // GetStringReference may fill scratch and return a reference to it rather than to the
        // field's own string, so scratch must outlive value, as it does within this block.
        std::string scratch;
        const std::string& value = reflection.GetStringReference(message, &field, &scratch);
        return field.type() == FieldDescriptor::TYPE_BYTES ? base64(value) : valid_utf8(value);
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        return MessageToJson(reflection.GetMessage(message, &field));
    }
    return nullptr;
}

Json element_json(const Message& message, const Reflection& reflection, const FieldDescriptor& field, int index) {
    switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return reflection.GetRepeatedInt32(message, &field, index);
    case FieldDescriptor::CPPTYPE_INT64:
        return reflection.GetRepeatedInt64(message, &field, index);
    case FieldDescriptor::CPPTYPE_UINT32:
        return reflection.GetRepeatedUInt32(message, &field, index);
    case FieldDescriptor::CPPTYPE_UINT64:
        return reflection.GetRepeatedUInt64(message, &field, index);
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return reflection.GetRepeatedDouble(message, &field, index);
    case FieldDescriptor::CPPTYPE_FLOAT:
        return float_json(reflection.GetRepeatedFloat(message, &field, index));
    case FieldDescriptor::CPPTYPE_BOOL:
        return reflection.GetRepeatedBool(message, &field, index);
    case FieldDescriptor::CPPTYPE_ENUM:
        return reflection.GetRepeatedEnumValue(message, &field, index);
    case FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        const std::string& value = reflection.GetRepeatedStringReference(message, &field, index, &scratch);
        return field.type() == FieldDescriptor::TYPE_BYTES ? base64(value) : valid_utf8(value);
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        return MessageToJson(reflection.GetRepeatedMessage(message, &field, index));
    }
    return nullptr;
}

// Decides whether a plain singular field is left out. A scalar counts as zero when it equals its
// zero value, so a float equal to zero is dropped whatever its sign. A message field counts as
// zero only when it is unset, so a message that is set but empty is still written as {}.
bool is_zero(const Message& message, const Reflection& reflection, const FieldDescriptor& field) {
    switch (field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return reflection.GetInt32(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_INT64:
        return reflection.GetInt64(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_UINT32:
        return reflection.GetUInt32(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_UINT64:
        return reflection.GetUInt64(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_DOUBLE:
        return reflection.GetDouble(message, &field) == 0;  // -0.0 too
    case FieldDescriptor::CPPTYPE_FLOAT:
        return reflection.GetFloat(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_BOOL:
        return !reflection.GetBool(message, &field);
    case FieldDescriptor::CPPTYPE_ENUM:
        return reflection.GetEnumValue(message, &field) == 0;
    case FieldDescriptor::CPPTYPE_STRING: {
        std::string scratch;
        return reflection.GetStringReference(message, &field, &scratch).empty();
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        return !reflection.HasField(message, &field);
    }
    return true;
}

// JSON keys must be strings, so integer and bool keys are written as text: key 7 becomes "7" and
// true becomes "true". Any other key type gives an empty key.
std::string map_key_text(const Message& entry, const FieldDescriptor& key_field) {
    const Reflection& reflection = *entry.GetReflection();
    switch (key_field.cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        return fmt::format("{}", reflection.GetInt32(entry, &key_field));
    case FieldDescriptor::CPPTYPE_INT64:
        return fmt::format("{}", reflection.GetInt64(entry, &key_field));
    case FieldDescriptor::CPPTYPE_UINT32:
        return fmt::format("{}", reflection.GetUInt32(entry, &key_field));
    case FieldDescriptor::CPPTYPE_UINT64:
        return fmt::format("{}", reflection.GetUInt64(entry, &key_field));
    case FieldDescriptor::CPPTYPE_BOOL:
        return reflection.GetBool(entry, &key_field) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_STRING:
        return valid_utf8(reflection.GetString(entry, &key_field));
    default:
        return {};
    }
}

// Collects (key text, value) pairs, sorts them, then builds the object, so the output order does
// not depend on the order of the map's entries. The sort compares text, so integer keys 9 and 10
// come out as "10" and then "9".
Json map_json(const Message& message, const Reflection& reflection, const FieldDescriptor& field) {
    const FieldDescriptor& key_field = *field.message_type()->map_key();
    const FieldDescriptor& value_field = *field.message_type()->map_value();
    std::vector<std::pair<std::string, Json>> entries;
    const int size = reflection.FieldSize(message, &field);
    entries.reserve(size);
    for (int i = 0; i < size; ++i) {
        const Message& entry = reflection.GetRepeatedMessage(message, &field, i);
        // Values inside a map are written even when zero: the key says they exist.
        entries.emplace_back(map_key_text(entry, key_field),
                             singular_json(entry, *entry.GetReflection(), value_field));
    }
    // stable_sort keeps entries whose key texts are equal in reading order. Assigning both to the
    // same key below keeps the value of the later one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Json object = Json::object();
    for (auto& [key, value] : entries) {
        object[key] = std::move(value);
    }
    return object;
}

// Gives null for an unset group. Otherwise it gives a one-key object naming the chosen member,
// whose value is written even when zero.
Json oneof_json(const Message& message, const Reflection& reflection, const OneofDescriptor& oneof) {
    const FieldDescriptor* chosen = reflection.GetOneofFieldDescriptor(message, &oneof);
    if (chosen == nullptr) {
        return nullptr;
    }
    Json choice = Json::object();
    choice[CamelCaseName(chosen->name())] = singular_json(message, reflection, *chosen);
    return choice;
}

}  // namespace

// Works in runs. A letter starts a run, is upper-cased if it is lower-case, and takes in the
// lower-case letters after it. Digits are copied one by one, and an underscore is dropped only
// when a lower-case letter follows. For "spdk_512e": "Spdk", then "_" stays because '5' follows,
// then "512", then "E". A leading underscore becomes 'X', so "_foo" gives "XFoo".
std::string CamelCaseName(const std::string& name) {
    const auto is_lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_' && i == 0) {
            out += 'X';
        } else if (c == '_' && i + 1 < name.size() && is_lower(name[i + 1])) {
            // "_x" becomes "X": the next letter is capitalised below.
        } else if (is_digit(c)) {
            out += c;
        } else {
            out += is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
            while (i + 1 < name.size() && is_lower(name[i + 1])) {
                out += name[++i];
            }
        }
    }
    return out;
}

// Visits fields in declaration order, so the ordered_json keys follow the schema. written_oneofs
// makes each group appear once, at its first member; its later members hit the continue.
nlohmann::ordered_json MessageToJson(const google::protobuf::Message& message) {
    const google::protobuf::Descriptor& descriptor = *message.GetDescriptor();
    const Reflection& reflection = *message.GetReflection();
    Json object = Json::object();
    std::set<const OneofDescriptor*> written_oneofs;
    for (int i = 0; i < descriptor.field_count(); ++i) {
        const FieldDescriptor& field = *descriptor.field(i);
        // real_containing_oneof ignores the synthetic group of a proto3 optional field. Such a
        // field therefore takes the plain path below and is left out when it holds zero.
        if (const OneofDescriptor* oneof = field.real_containing_oneof()) {
            // The group sits where its first member is declared.
            if (written_oneofs.insert(oneof).second) {
                object[CamelCaseName(oneof->name())] = oneof_json(message, reflection, *oneof);
            }
            continue;
        }
        // Maps are tested before is_repeated because a map field is also a repeated field of entry
        // messages.
        if (field.is_map()) {
            if (reflection.FieldSize(message, &field) > 0) {
                object[field.name()] = map_json(message, reflection, field);
            }
        } else if (field.is_repeated()) {
            const int size = reflection.FieldSize(message, &field);
            if (size > 0) {
                Json list = Json::array();
                for (int k = 0; k < size; ++k) {
                    list.push_back(element_json(message, reflection, field, k));
                }
                object[field.name()] = std::move(list);
            }
        } else if (!is_zero(message, reflection, field)) {
            object[field.name()] = singular_json(message, reflection, field);
        }
    }
    return object;
}

}  // namespace zqapi
