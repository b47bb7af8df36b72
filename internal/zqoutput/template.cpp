/*
 * Builds the outcome report of a command: a one-line sentence on the error stream and, in JSON
 * mode, an envelope document on the output stream. The command title and component type come from
 * the command names, and the code and message come from the status through ExtractCodeMessage.
 * OutputErased writes the line first. Then it either streams or buffers the JSON envelope, or in
 * other modes calls the record's print function. The Print helpers write only the line. The Output
 * and Print entries return the status they report, so callers can pass it on.
 */
#include "internal/zqoutput/template.h"

#include <exception>

namespace zqoutput {

namespace {

// Underscores turned into blanks in a component type; later ones stay.
constexpr int k_component_underscores = 3;

// With no component name the line reads, for instance, "Create drive group successfully." or
// "Create drive group failed: <message>". A name, when present, follows the type after one blank.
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

// The envelope document: "ErrorCode", "ErrorMessage", then "Result" written by
// `write_result`.
template <typename WriteResult>
void write_envelope(JsonWriter& writer, const CommandResult& envelope, const WriteResult& write_result) {
    writer.begin_object();
    writer.key("ErrorCode");
    writer.write_uint(envelope.ErrorCode);
    writer.key("ErrorMessage");
    writer.write_string(envelope.ErrorMessage);
    writer.key("Result");
    write_result(writer);
    writer.end_object();
}

}  // namespace

std::string CommandTitle(std::string_view parent_name) {
    std::string title(parent_name);
    // Only an ASCII lowercase first letter is raised. Other first bytes, including the lead byte
    // of multi-byte UTF-8, are kept.
    if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') {
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
    }
    return title;
}

std::string ComponentTypeOf(std::string_view command_name) {
    std::string type(command_name);
    int replaced = 0;
    for (char& c : type) {
        // Only the first three underscores become blanks: "a_b_c_d_e" gives "a b c d_e".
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
    // The envelope form carries no component name, and success is read as error code 0.
    return render_line(result.Command, result.ComponentType, {}, result.ErrorCode == 0, result.ErrorMessage);
}

std::string RenderResultLine(const CommandResultTemplateData& data) {
    return render_line(data.Command, data.ComponentType, data.ComponentName, data.Success, data.ErrorMessage);
}

Result<std::string> RenderCommandResultJson(const CommandResult& result) {
    JsonWriter writer;
    write_envelope(writer, result, [&result](JsonWriter& w) { w.write_tree(result.Result); });
    return writer.take();
}

namespace detail {

Status OutputErased(const OutputSink& sink, const CommandNames& names, const Status& status,
                    const ErasedResult* result) {
    CommandResult envelope = MakeCommandResult(names, status);
    sink.err << RenderResultLine(envelope);

    // The result line has already gone to the error stream, so the output stream gets the JSON
    // document alone, followed by a newline.
    if (sink.json()) {
        // The record goes straight into the text: a tree of ten thousand events
        // costs more to build and free than the text itself.
        const auto write_result = [result](JsonWriter& writer) {
            // With no record the Result key is written as JSON null.
            if (result != nullptr) {
                result->write_json(writer);
            } else {
                writer.write_null();
            }
        };
        if (result == nullptr || result->cannot_fail) {
            // Nothing can fail half-way, so the text need not be held whole before it
            // is written: fresh memory for a large document costs more than writing it.
            JsonWriter writer(sink.out);
            write_envelope(writer, envelope, write_result);
            writer.flush();
            sink.out << '\n';
            return status;
        }
        // Starts as a failure so that only a completed take replaces it.
        Result<std::string> document = Fail(Status::Plain("no document"));
        try {
            JsonWriter writer;
            write_envelope(writer, envelope, write_result);
            document = writer.take();
        } catch (const std::exception& e) {
            // A record that cannot be converted is an encoding failure like any other.
            document = Fail(Status::Plain(e.what()));
        }
        // An encoding failure leaves an empty line where the document would be;
        // the result line already told the outcome.
        sink.out << (document ? *document : std::string()) << '\n';
        return status;
    }

    // In non-JSON modes the record prints itself if it has a print function. With no record, only
    // the result line appears.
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
    // Only the status message is used here. The success flag comes from status.ok(), and no JSON
    // is written even when the sink is in JSON mode.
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
    // Each helper wraps its message in a status of a fixed code (3, 1 or 9) and reports it with no
    // component name.
    return PrintCommandResult(sink, names, SyntaxError(std::move(message)), std::string_view{});
}

Status PrintOperationCanceled(const OutputSink& sink, const CommandNames& names, std::string message) {
    return PrintCommandResult(sink, names, Status(k_code_canceled, std::move(message)), std::string_view{});
}

Status PrintGeneralError(const OutputSink& sink, const CommandNames& names, std::string message) {
    return PrintCommandResult(sink, names, GeneralError(std::move(message)), std::string_view{});
}

}  // namespace zqoutput
