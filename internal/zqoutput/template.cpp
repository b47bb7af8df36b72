#include "internal/zqoutput/template.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>
#include <system_error>

namespace zqoutput {

namespace {

constexpr int k_indent_width = 4;
// Underscores turned into blanks in a component type; later ones stay.
constexpr int k_component_underscores = 3;
constexpr std::string_view k_hex = "0123456789abcdef";

void append_unicode_escape(std::string& out, uint32_t code_point) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += k_hex[(code_point >> shift) & 0xF];
    }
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

// Escapes like Go's encoding/json with HTML escaping on, so documents compare
// byte for byte with what administrators' scripts already parse.
void append_string(std::string& out, std::string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
            case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '<':
            case '>':
            case '&':
                append_unicode_escape(out, c);
                break;
            default:
                if (c < 0x20) {
                    append_unicode_escape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        const size_t length = utf8_sequence_length(s, i);
        if (length == 0) {
            // One replacement per bad byte; the next byte gets its own chance.
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines in JavaScript.
        if (length == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
            append_unicode_escape(out, 0x2028 + (static_cast<unsigned char>(s[i + 2]) & 0x01));
        } else {
            out.append(s.substr(i, length));
        }
        i += length;
    }
    out += '"';
}

Status append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        return Status::Plain(fmt::format("json: unsupported value: {}", value));
    }
    // Plain decimals in the usual range, exponent form outside it, shortest digits
    // that read back to the same value.
    const double magnitude = std::fabs(value);
    const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
    if (ec != std::errc()) {
        return Status::Plain(fmt::format("json: cannot format number {}", value));
    }
    std::string text(buffer.data(), end);
    if (exponent) {
        // "1e-07" -> "1e-7"
        const size_t n = text.size();
        if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
            text.erase(n - 2, 1);
        }
    }
    out += text;
    return Status::Ok();
}

void append_newline_indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth * k_indent_width), ' ');
}

Status append_value(std::string& out, const Json& value, int depth) {
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return Status::Ok();
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return Status::Ok();
    case Json::value_t::number_integer:
        fmt::format_to(std::back_inserter(out), "{}", value.get<int64_t>());
        return Status::Ok();
    case Json::value_t::number_unsigned:
        fmt::format_to(std::back_inserter(out), "{}", value.get<uint64_t>());
        return Status::Ok();
    case Json::value_t::number_float:
        return append_float(out, value.get<double>());
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        return Status::Ok();
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return Status::Ok();
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_newline_indent(out, depth + 1);
            if (Status st = append_value(out, element, depth + 1)) {
                return st;
            }
        }
        append_newline_indent(out, depth);
        out += ']';
        return Status::Ok();
    }
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return Status::Ok();
        }
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_newline_indent(out, depth + 1);
            append_string(out, key);
            out += ": ";
            if (Status st = append_value(out, element, depth + 1)) {
                return st;
            }
        }
        append_newline_indent(out, depth);
        out += '}';
        return Status::Ok();
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return Status::Plain(fmt::format("json: unsupported value type {}", value.type_name()));
}

std::string render_line(std::string_view command, std::string_view component_type, std::string_view component_name,
                        bool success, std::string_view error_message) {
    std::string line;
    line.reserve(command.size() + component_type.size() + component_name.size() + error_message.size() + 16);
    line.append(command);
    line += ' ';
    line.append(component_type);
    if (!component_name.empty()) {
        line += ' ';
        line.append(component_name);
    }
    if (success) {
        line += " successfully.";
    } else {
        line += " failed: ";
        line.append(error_message);
    }
    line += '\n';
    return line;
}

}  // namespace

std::string CommandTitle(std::string_view parent_name) {
    std::string title(parent_name);
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') {
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
    }
    return title;
}

std::string ComponentTypeOf(std::string_view command_name) {
    std::string type(command_name);
    int replaced = 0;
    for (char& c : type) {
        if (replaced == k_component_underscores) {
            break;
        }
        if (c == '_') {
            c = ' ';
            ++replaced;
        }
    }
    return type;
}

CommandResult MakeCommandResult(const CommandNames& names, const Status& status, Json result) {
    CodeMessage cm = ExtractCodeMessage(status);
    CommandResult envelope;
    envelope.Command = CommandTitle(names.parent);
    envelope.ComponentType = ComponentTypeOf(names.name);
    envelope.ErrorCode = cm.code;
    envelope.ErrorMessage = std::move(cm.message);
    envelope.Result = std::move(result);
    return envelope;
}

std::string RenderResultLine(const CommandResult& result) {
    return render_line(result.Command, result.ComponentType, {}, result.ErrorCode == 0, result.ErrorMessage);
}

std::string RenderResultLine(const CommandResultTemplateData& data) {
    return render_line(data.Command, data.ComponentType, data.ComponentName, data.Success, data.ErrorMessage);
}

Result<std::string> EncodeJson(const Json& value) {
    std::string out;
    if (Status st = append_value(out, value, 0)) {
        return Fail(std::move(st));
    }
    return out;
}

Result<std::string> RenderCommandResultJson(const CommandResult& result) {
    // Written field by field rather than through an envelope object: copying a large
    // result (ten thousand events) into one costs about as much as encoding it.
    std::string out = "{";
    append_newline_indent(out, 1);
    append_string(out, "ErrorCode");
    out += fmt::format(": {},", result.ErrorCode);
    append_newline_indent(out, 1);
    append_string(out, "ErrorMessage");
    out += ": ";
    append_string(out, result.ErrorMessage);
    out += ',';
    append_newline_indent(out, 1);
    append_string(out, "Result");
    out += ": ";
    if (Status st = append_value(out, result.Result, 1)) {
        return Fail(std::move(st));
    }
    append_newline_indent(out, 0);
    out += '}';
    return out;
}

namespace detail {

Status OutputErased(const OutputSink& sink, const CommandNames& names, const Status& status,
                    const ErasedResult* result) {
    CommandResult envelope = MakeCommandResult(names, status);
    sink.err << RenderResultLine(envelope);

    if (sink.json()) {
        Result<std::string> document = Fail(Status::Plain("no document"));
        try {
            if (result != nullptr) {
                envelope.Result = result->to_json();
            }
            document = RenderCommandResultJson(envelope);
        } catch (const std::exception& e) {
            // A record that cannot be converted is an encoding failure like any other.
            document = Fail(Status::Plain(e.what()));
        }
        // An encoding failure leaves an empty line where the document would be;
        // the result line already told the outcome.
        sink.out << (document ? *document : std::string()) << '\n';
        return status;
    }

    if (result != nullptr && result->print) {
        result->print();
    }
    return status;
}

}  // namespace detail

Status OutputCommandResult(const OutputSink& sink, const CommandNames& names, const Status& status) {
    return detail::OutputErased(sink, names, status, nullptr);
}

Status PrintCommandResult(const OutputSink& sink, const CommandNames& names, const Status& status,
                          std::string_view component_name) {
    CodeMessage cm = ExtractCodeMessage(status);
    CommandResultTemplateData data;
    data.Success = status.ok();
    data.Command = CommandTitle(names.parent);
    data.ComponentType = ComponentTypeOf(names.name);
    data.ComponentName = std::string(component_name);
    data.ErrorMessage = std::move(cm.message);
    sink.err << RenderResultLine(data);
    return status;
}

Status PrintSyntaxError(const OutputSink& sink, const CommandNames& names, std::string message) {
    return PrintCommandResult(sink, names, SyntaxError(std::move(message)), std::string_view{});
}

Status PrintOperationCanceled(const OutputSink& sink, const CommandNames& names, std::string message) {
    return PrintCommandResult(sink, names, Status(k_code_canceled, std::move(message)), std::string_view{});
}

Status PrintGeneralError(const OutputSink& sink, const CommandNames& names, std::string message) {
    return PrintCommandResult(sink, names, GeneralError(std::move(message)), std::string_view{});
}

}  // namespace zqoutput
