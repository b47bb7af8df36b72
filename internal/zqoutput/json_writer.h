#pragma once
// The tool's one JSON encoder. Records are written value by value straight into the
// document text; a tree (nlohmann) is written through the same calls.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/zqoutput/status.h"

namespace zqoutput {

// JSON values inside result records keep their keys in insertion order.
using Json = nlohmann::ordered_json;

// Writes one JSON document the way the tool's documents look: four-space indentation,
// members in the order written, empty containers as {} and [], "<", ">", "&", U+2028
// and U+2029 escaped as \uXXXX and each invalid UTF-8 byte as \ufffd (what Go's
// encoding/json writes). The first value JSON cannot express (NaN, infinities, binary)
// becomes the writer's status, and take() returns it instead of the text.
// Calls must nest properly: key() before each member of an object, nothing else.
class JsonWriter {
public:
    // Keeps the whole text, for take().
    JsonWriter() = default;
    // Passes the text on to `out` in pieces as it grows, holding little of it; flush()
    // writes the rest. Only for values that cannot fail (see JsonCannotFail): a failure
    // cannot take back what was already written.
    explicit JsonWriter(std::ostream& out) : m_spill(&out) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The name of the next member of the innermost open object.
    void key(std::string_view name);

    void write_null();
    void write_bool(bool value);
    void write_int(int64_t value);
    void write_uint(uint64_t value);
    void write_double(double value);
    void write_string(std::string_view value);
    // A whole tree, its objects' members in stored order.
    void write_tree(const Json& value);

    // Ok, or why the text written is not a valid document.
    const Status& status() const { return m_status; }

    // The document written (no trailing line break), or the status when it failed.
    // Leaves the writer empty.
    Result<std::string> take();

    // A writer given a stream: writes the text it still holds there; returns status().
    Status flush();

private:
    struct Frame {
        bool empty = true;
    };

    // The separator, line break and indentation before a value or member name.
    void next_item();
    // Ends the innermost object or array with `bracket`.
    void close(char bracket);
    void newline_indent(size_t depth);
    void append_string(std::string_view s);
    void fail(Status status);
    // `n` bytes to write at the end of the text; unused ones are given back with unreserve.
    char* reserve(size_t n) {
        if (m_buf.size() - m_size < n) [[unlikely]] {
            grow(n);
        }
        char* p = m_buf.data() + m_size;
        m_size += n;
        return p;
    }
    void unreserve(const char* end) { m_size = static_cast<size_t>(end - m_buf.data()); }
    void grow(size_t n);
    void append(std::string_view text);
    void append(char c) { *reserve(1) = c; }

    // The text is m_buf's first m_size bytes; the rest is room to write into, so
    // small pieces are stored without a size check per byte.
    std::string m_buf;
    std::ostream* m_spill = nullptr;
    size_t m_size = 0;
    std::vector<Frame> m_frames;
    // A member name was just written: its value follows on the same line.
    bool m_after_key = false;
    Status m_status;
};

// Encodes `value` as a document of its own (no trailing line break); fails where
// the writer does.
Result<std::string> EncodeJson(const Json& value);

// Writes `value` in its JSON form:
//  - records declared with ZQ_JSON_RECORD through their generated write_json,
//  - bool, integers, std::string, Json and std::vector of these directly,
//  - anything else through its to_json (a tree, then written).
// The text is the same as encoding Json(value), without building the tree.
template <typename T>
void WriteJson(JsonWriter& writer, const T& value);

namespace detail {

template <typename T>
inline constexpr bool k_json_integer =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> && !std::is_same_v<T, signed char> &&
    !std::is_same_v<T, unsigned char> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
    !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {};

// write_json is found by argument-dependent lookup in the record's namespace.
template <typename T>
concept StreamedRecord = requires(JsonWriter& writer, const T& value) {
    write_json(writer, value);
};

// ZQ_JSON_RECORD records say whether all their members' types cannot fail.
template <typename T>
concept CheckedRecord = requires(const T* record) {
    zq_json_cannot_fail(record);
};

}  // namespace detail

// Whether writing a T can never fail: bool, integers, std::string, lists of these and
// ZQ_JSON_RECORD records made of them. False for anything else (a double may be NaN).
template <typename T>
constexpr bool JsonCannotFail() {
    if constexpr (std::is_same_v<T, bool> || detail::k_json_integer<T> || std::is_same_v<T, std::string>) {
        return true;
    } else if constexpr (detail::IsVector<T>::value && !std::is_same_v<T, std::vector<bool>>) {
        return JsonCannotFail<typename T::value_type>();
    } else if constexpr (detail::CheckedRecord<T>) {
        return zq_json_cannot_fail(static_cast<const T*>(nullptr));
    } else {
        return false;
    }
}

template <typename T>
void WriteJson(JsonWriter& writer, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        writer.write_bool(value);
    } else if constexpr (detail::k_json_integer<T> && std::is_signed_v<T>) {
        writer.write_int(static_cast<int64_t>(value));
    } else if constexpr (detail::k_json_integer<T>) {
        writer.write_uint(static_cast<uint64_t>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        writer.write_string(value);
    } else if constexpr (std::is_same_v<T, Json>) {
        writer.write_tree(value);
    } else if constexpr (detail::IsVector<T>::value && !std::is_same_v<T, std::vector<bool>>) {
        writer.begin_array();
        for (const auto& element : value) {
            WriteJson(writer, element);
        }
        writer.end_array();
    } else if constexpr (detail::StreamedRecord<T>) {
        write_json(writer, value);
    } else {
        writer.write_tree(Json(value));
    }
}

}  // namespace zqoutput
