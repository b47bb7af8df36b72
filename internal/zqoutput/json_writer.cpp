#include "internal/zqoutput/json_writer.h"

#include <fmt/core.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace zqoutput {

namespace {

constexpr size_t k_indent_width = 4;
constexpr size_t k_initial_room = 4096;
// A writer given a stream passes its text on once it holds this much.
constexpr size_t k_spill_size = 64 * 1024;
// "-9223372036854775808" and "18446744073709551615" have 20 characters.
constexpr size_t k_max_integer_length = 20;
constexpr std::string_view k_hex = "0123456789abcdef";

// Bytes copied into a JSON string as they are: printable ASCII other than the quote,
// the backslash and the three characters HTML gives a meaning.
constexpr std::array<bool, 256> k_plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<size_t>(c)] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    }
    return plain;
}();

char* put_unicode_escape(char* p, uint32_t code_point) {
    p[0] = '\\';
    p[1] = 'u';
    p[2] = k_hex[(code_point >> 12) & 0xF];
    p[3] = k_hex[(code_point >> 8) & 0xF];
    p[4] = k_hex[(code_point >> 4) & 0xF];
    p[5] = k_hex[code_point & 0xF];
    return p + 6;
}

// The first byte in [in, end) that is not plain, or end.
const unsigned char* skip_plain(const unsigned char* in, const unsigned char* end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time. Read as signed, every byte from 0x80 up is negative, so
    // one "below 0x20" test finds the control characters and the non-ASCII bytes.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i greater = _mm_set1_epi8('>');
    const __m128i ampersand = _mm_set1_epi8('&');
    while (end - in >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        __m128i special = _mm_cmplt_epi8(bytes, space);
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, quote));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, backslash));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, less));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, greater));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, ampersand));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask != 0) {
            return in + std::countr_zero(mask);
        }
        in += 16;
    }
#endif
    while (in < end && k_plain_bytes[*in]) {
        ++in;
    }
    return in;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there
// are not one (bad lead byte, bad or missing continuation, overlong form,
// surrogate, beyond U+10FFFF).
size_t utf8_sequence_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            lo = 0xA0;
        } else if (lead == 0xED) {
            hi = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            lo = 0x90;
        } else if (lead == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    if (byte(i + 1) < lo || byte(i + 1) > hi) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Writes the escape of the ASCII byte `c`, one that is not plain.
char* put_ascii_escape(char* p, unsigned char c) {
    char named = 0;
    switch (c) {
        case '"':
            named = '"';
            break;
        case '\\':
            named = '\\';
            break;
        case '\b':
            named = 'b';
            break;
        case '\f':
            named = 'f';
            break;
        case '\n':
            named = 'n';
            break;
        case '\r':
            named = 'r';
            break;
        case '\t':
            named = 't';
            break;
        default:
            // Other control characters and "<", ">", "&".
            return put_unicode_escape(p, c);
    }
    p[0] = '\\';
    p[1] = named;
    return p + 2;
}

}  // namespace

void JsonWriter::fail(Status status) {
    if (m_status.ok()) {
        m_status = std::move(status);
    }
}

void JsonWriter::grow(size_t n) {
    if (m_spill != nullptr && m_size >= k_spill_size) {
        // Called between two pieces, never inside one: what is held is whole text.
        m_spill->write(m_buf.data(), static_cast<std::streamsize>(m_size));
        m_size = 0;
        if (m_buf.size() >= n) {
            return;
        }
    }
    m_buf.resize(std::max({m_buf.size() * 2, m_size + n, k_initial_room}));
}

Status JsonWriter::flush() {
    if (m_spill != nullptr) {
        m_spill->write(m_buf.data(), static_cast<std::streamsize>(m_size));
        m_size = 0;
    }
    return m_status;
}

void JsonWriter::append(std::string_view text) { std::memcpy(reserve(text.size()), text.data(), text.size()); }

Result<std::string> JsonWriter::take() {
    m_buf.resize(m_size);
    std::string text = std::move(m_buf);
    m_buf.clear();
    m_size = 0;
    m_frames.clear();
    m_after_key = false;
    Status status = std::exchange(m_status, Status());
    if (!status.ok()) {
        return Fail(std::move(status));
    }
    return text;
}

void JsonWriter::newline_indent(size_t depth) {
    char* p = reserve(1 + depth * k_indent_width);
    *p++ = '\n';
    // Fixed-size copies compile to plain stores; indentation is a few levels deep.
    for (size_t level = 0; level < depth; ++level, p += k_indent_width) {
        std::memcpy(p, "    ", k_indent_width);
    }
}

void JsonWriter::next_item() {
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_frames.empty()) {
        return;  // the document's top value
    }
    Frame& frame = m_frames.back();
    if (!frame.empty) {
        append(',');
    }
    frame.empty = false;
    newline_indent(m_frames.size());
}

void JsonWriter::begin_object() {
    next_item();
    append('{');
    m_frames.push_back(Frame{});
}

void JsonWriter::end_object() { close('}'); }

void JsonWriter::begin_array() {
    next_item();
    append('[');
    m_frames.push_back(Frame{});
}

void JsonWriter::end_array() { close(']'); }

void JsonWriter::close(char bracket) {
    assert(!m_frames.empty() && !m_after_key);
    const bool empty = m_frames.back().empty;
    m_frames.pop_back();
    if (!empty) {
        newline_indent(m_frames.size());
    }
    append(bracket);
}

void JsonWriter::key(std::string_view name) {
    assert(!m_frames.empty() && !m_after_key);
    next_item();
    append_string(name);
    std::memcpy(reserve(2), ": ", 2);
    m_after_key = true;
}

void JsonWriter::write_null() {
    next_item();
    append("null");
}

void JsonWriter::write_bool(bool value) {
    next_item();
    append(value ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::write_int(int64_t value) {
    next_item();
    char* p = reserve(k_max_integer_length);
    unreserve(std::to_chars(p, p + k_max_integer_length, value).ptr);
}

void JsonWriter::write_uint(uint64_t value) {
    next_item();
    char* p = reserve(k_max_integer_length);
    unreserve(std::to_chars(p, p + k_max_integer_length, value).ptr);
}

void JsonWriter::write_double(double value) {
    next_item();
    if (!std::isfinite(value)) {
        fail(Status::Plain(fmt::format("json: unsupported value: {}", value)));
        return;
    }
    // Plain decimals in the usual range, exponent form outside it, shortest digits
    // that read back to the same value.
    const double magnitude = std::fabs(value);
    const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
    if (ec != std::errc()) {
        fail(Status::Plain(fmt::format("json: cannot format number {}", value)));
        return;
    }
    std::string_view text(buffer.data(), static_cast<size_t>(end - buffer.data()));
    const size_t n = text.size();
    if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
        // "1e-07" -> "1e-7"
        append(text.substr(0, n - 2));
        append(text[n - 1]);
        return;
    }
    append(text);
}

void JsonWriter::write_string(std::string_view value) {
    next_item();
    append_string(value);
}

// Escapes like Go's encoding/json with HTML escaping on, so documents compare
// byte for byte with what administrators' scripts already parse.
void JsonWriter::append_string(std::string_view s) {
    // Room for the worst case, every byte a six-byte escape, and the quotes.
    char* p = reserve(s.size() * 6 + 2);
    *p++ = '"';
    const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = begin + s.size();
    const auto* in = begin;
    while (in < end) {
        // Most text is plain: find the end of the run, then copy it whole.
        const auto* run = skip_plain(in, end);
        std::memcpy(p, in, static_cast<size_t>(run - in));
        p += run - in;
        in = run;
        if (in == end) {
            break;
        }
        const unsigned char c = *in;
        if (c < 0x80) {
            p = put_ascii_escape(p, c);
            ++in;
            continue;
        }
        const size_t length = utf8_sequence_length(s, static_cast<size_t>(in - begin));
        if (length == 0) {
            // One replacement per bad byte; the next byte gets its own chance.
            p = put_unicode_escape(p, 0xFFFD);
            ++in;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript.
        if (length == 3 && c == 0xE2 && in[1] == 0x80 && (in[2] & 0xFE) == 0xA8) {
            p = put_unicode_escape(p, 0x2028 + (in[2] & 0x01));
        } else {
            std::memcpy(p, in, length);
            p += length;
        }
        in += length;
    }
    *p++ = '"';
    unreserve(p);
}

void JsonWriter::write_tree(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            write_null();
            return;
        case Json::value_t::boolean:
            write_bool(value.get<bool>());
            return;
        case Json::value_t::number_integer:
            write_int(value.get<int64_t>());
            return;
        case Json::value_t::number_unsigned:
            write_uint(value.get<uint64_t>());
            return;
        case Json::value_t::number_float:
            write_double(value.get<double>());
            return;
        case Json::value_t::string:
            write_string(value.get_ref<const std::string&>());
            return;
        case Json::value_t::array:
            begin_array();
            for (const auto& element : value) {
                write_tree(element);
            }
            end_array();
            return;
        case Json::value_t::object:
            begin_object();
            for (const auto& [name, element] : value.items()) {
                key(name);
                write_tree(element);
            }
            end_object();
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    // Keeps the nesting whole; the status says the text is unusable.
    write_null();
    fail(Status::Plain(fmt::format("json: unsupported value type {}", value.type_name())));
}

Result<std::string> EncodeJson(const Json& value) {
    JsonWriter writer;
    writer.write_tree(value);
    return writer.take();
}

}  // namespace zqoutput
