#pragma once
// Status errors as commands build and report them: the formatted constructors,
// the mapping of any error to a code and message, and the per-ID failure record.

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json_fwd.hpp>

#include "internal/zqoutput/status.h"

namespace zqoutput {

// The code and message an outcome is reported with.
struct CodeMessage {
    uint32_t code = 0;
    std::string message;

    bool operator==(const CodeMessage&) const = default;
};

// (0, "") for success, otherwise the status code and message. A plain error
// (Status::Plain) already carries code 2, so every error maps to a code.
CodeMessage ExtractCodeMessage(const Status& status);

// Formatting forms of the constructors in status.h: SyntaxError("PD{} not free", id).
// The single-string forms in status.h take a finished message.
template <typename A, typename... Args>
Status SyntaxError(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {
    return SyntaxError(fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}
template <typename A, typename... Args>
Status NonExistError(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {
    return NonExistError(fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}
template <typename A, typename... Args>
Status GeneralError(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {
    return GeneralError(fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}
template <typename A, typename... Args>
Status CommandPartialError(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {
    return CommandPartialError(fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...));
}

// One object of a multi-object operation that failed; placed in result records.
struct FailedIdStatus {
    uint32_t Id = 0;
    uint32_t ErrorCode = 0;
    std::string ErrorMessage;

    bool operator==(const FailedIdStatus&) const = default;
};

// The failure record of `id` for `status` (code and message as ExtractCodeMessage gives them).
FailedIdStatus MakeFailedIdStatus(uint32_t id, const Status& status);

// JSON form {"Id", "ErrorCode", "ErrorMessage"}, in that order.
void to_json(nlohmann::ordered_json& j, const FailedIdStatus& record);

}  // namespace zqoutput
