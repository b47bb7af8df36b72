#pragma once
// The output step every command ends in: one result line on the error stream,
// then either the JSON envelope or the command's own printer on the output stream.

#include <fmt/core.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/zqoutput/error.h"
#include "internal/zqoutput/json_writer.h"
#include "internal/zqoutput/status.h"

namespace zqoutput {

inline constexpr std::string_view k_format_json = "json";
inline constexpr std::string_view k_format_default = "default";

// Where a command's output goes: data stream, error stream (result lines and the
// command parser's own texts), and the value of the "format" setting.
struct OutputSink {
    std::ostream& out;
    std::ostream& err;
    std::string format{k_format_default};

    bool json() const { return format == k_format_json; }
};

// The names a result line is made from: the parent command's name (empty for the
// root itself; the program name for commands directly under the root) and the
// command's own name, e.g. {"list", "physical_drive"}.
struct CommandNames {
    std::string parent;
    std::string name;
};

// The envelope of every outcome. Only ErrorCode, ErrorMessage and Result are
// written as JSON, in that order.
struct CommandResult {
    std::string Command;
    std::string ComponentType;
    uint32_t ErrorCode = 0;
    std::string ErrorMessage;
    Json Result;  // null when the command has no result
};

// The data of one stand-alone result line naming an object.
struct CommandResultTemplateData {
    bool Success = true;
    std::string Command;
    std::string ComponentType;
    std::string ComponentName;
    std::string ErrorMessage;
};

// "list" -> "List": the first letter upper-cased, the rest unchanged.
std::string CommandTitle(std::string_view parent_name);

// "physical_drive" -> "physical drive": the first three underscores become blanks.
std::string ComponentTypeOf(std::string_view command_name);

// The envelope for `names` and `status`, with `result` (null for none).
CommandResult MakeCommandResult(const CommandNames& names, const Status& status, Json result = nullptr);

// "<Command> <ComponentType> successfully.\n" or "... failed: <message>\n".
std::string RenderResultLine(const CommandResult& result);

// As above with the object name after the component type when it is not empty.
std::string RenderResultLine(const CommandResultTemplateData& data);

// The envelope as a JSON document {"ErrorCode", "ErrorMessage", "Result"} (no line break).
Result<std::string> RenderCommandResultJson(const CommandResult& result);

// A default-format printer: writes the human-readable form of a result record to
// sink.out (or, for texts of the command parser's own print functions, sink.err).
template <typename R>
using Printer = std::function<void(const OutputSink&, const CommandNames&, const R&)>;

namespace detail {

// A result record with its conversions erased, so the output step is compiled once.
struct ErasedResult {
    std::function<void(JsonWriter&)> write_json;  // writes the record as one JSON value
    bool cannot_fail = false;                     // JsonCannotFail of the record's type
    std::function<void()> print;                  // empty when the command gave no printer
};

Status OutputErased(const OutputSink& sink, const CommandNames& names, const Status& status,
                    const ErasedResult* result);

}  // namespace detail

// The output step of a command without a result record: the result line on
// sink.err and, with the json format, the envelope with a null Result on sink.out.
// Returns `status` unchanged so a command can `return OutputCommandResult(...)`.
Status OutputCommandResult(const OutputSink& sink, const CommandNames& names, const Status& status);

// The output step with a result record (a type with a to_json(Json&, const R&),
// e.g. declared with ZQ_JSON_RECORD, or a list of them): the result line on sink.err,
// then the envelope on sink.out with the json format (the record written straight
// into the text, see WriteJson), or else the printer's output when a printer is
// given. Returns `status` unchanged.
template <typename R>
Status OutputCommandResult(const OutputSink& sink, const CommandNames& names, const Status& status, const R& result,
                           const std::type_identity_t<Printer<R>>& printer = nullptr) {
    detail::ErasedResult erased;
    erased.write_json = [&result](JsonWriter& writer) { WriteJson(writer, result); };
    erased.cannot_fail = JsonCannotFail<R>();
    if (printer) {
        erased.print = [&] { printer(sink, names, result); };
    }
    return detail::OutputErased(sink, names, status, &erased);
}

// Writes one result line naming `component_name` (may be empty) on sink.err, in
// every format, and returns `status` unchanged. Never writes a JSON document.
Status PrintCommandResult(const OutputSink& sink, const CommandNames& names, const Status& status,
                          std::string_view component_name);

// As above with the object name formatted from `format` ("DG{}", "VD{} in DG{}").
template <typename A, typename... Args>
Status PrintCommandResult(const OutputSink& sink, const CommandNames& names, const Status& status,
                          fmt::format_string<A, Args...> format, A&& a, Args&&... args) {
    return PrintCommandResult(sink, names, status,
                              fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}

// Print a failure line without an object name and return the status built from
// `message`: code 3 (usage follows), 1 (cancelled by the user) and 9 respectively.
Status PrintSyntaxError(const OutputSink& sink, const CommandNames& names, std::string message);
Status PrintOperationCanceled(const OutputSink& sink, const CommandNames& names, std::string message);
Status PrintGeneralError(const OutputSink& sink, const CommandNames& names, std::string message);

template <typename A, typename... Args>
Status PrintSyntaxError(const OutputSink& sink, const CommandNames& names, fmt::format_string<A, Args...> format, A&& a,
                        Args&&... args) {
    return PrintSyntaxError(sink, names, fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}
template <typename A, typename... Args>
Status PrintOperationCanceled(const OutputSink& sink, const CommandNames& names, fmt::format_string<A, Args...> format,
                              A&& a, Args&&... args) {
    return PrintOperationCanceled(sink, names, fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}
template <typename A, typename... Args>
Status PrintGeneralError(const OutputSink& sink, const CommandNames& names, fmt::format_string<A, Args...> format,
                         A&& a, Args&&... args) {
    return PrintGeneralError(sink, names, fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}

}  // namespace zqoutput

// Declares the JSON form of a result record once: the members' own names are the
// keys, in the order listed, none omitted. Use at namespace scope of the record:
//   ZQ_JSON_RECORD(VersionResult, VerorIzeVersion, ZorqaServerVersion, ZorqaKernelDriverVersion)
// It defines both to_json (the record as a tree) and write_json (the record written
// straight into a document, as the output step does); the two give the same text.
// A record whose keys differ from its member names writes its to_json by hand.
#define ZQ_JSON_RECORD(Type, ...)                                                                       \
    inline void to_json(nlohmann::ordered_json& nlohmann_json_j, const Type& nlohmann_json_t) {         \
        nlohmann_json_j = nlohmann::ordered_json::object();                                             \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))                        \
    }                                                                                                   \
    inline void write_json(zqoutput::JsonWriter& zq_json_writer, const Type& nlohmann_json_t) {         \
        zq_json_writer.begin_object();                                                                  \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(ZQ_JSON_WRITE_MEMBER, __VA_ARGS__))                    \
        zq_json_writer.end_object();                                                                    \
    }                                                                                                   \
    constexpr bool zq_json_cannot_fail(const Type*) {                                                   \
        using zq_json_type = Type;                                                                      \
        return true NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(ZQ_JSON_MEMBER_CANNOT_FAIL, __VA_ARGS__)); \
    }
#define ZQ_JSON_MEMBER_CANNOT_FAIL(member) &&zqoutput::JsonCannotFail<decltype(zq_json_type::member)>()
#define ZQ_JSON_WRITE_MEMBER(member) \
    zq_json_writer.key(#member);     \
    zqoutput::WriteJson(zq_json_writer, nlohmann_json_t.member);
