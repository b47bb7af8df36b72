#pragma once
// Status errors: every failure in the tool is a value carrying a status code and
// a message, in the gRPC status model. Code 0 means "no error".

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace zqoutput {

// Status codes the tool itself produces; any daemon (gRPC) code passes through unchanged.
inline constexpr int k_code_ok = 0;
inline constexpr int k_code_canceled = 1;
inline constexpr int k_code_unknown = 2;            // an error without a status code
inline constexpr int k_code_invalid_argument = 3;   // usage follows
inline constexpr int k_code_deadline_exceeded = 4;
inline constexpr int k_code_not_found = 5;
inline constexpr int k_code_failed_precondition = 9;
inline constexpr int k_code_unavailable = 14;
inline constexpr int k_code_partial = 1001;

// A status: code + message. A default-constructed Status is success.
// A "plain" error (one that carries no status code of its own) has code 2.
class Status {
public:
    Status() = default;
    Status(int code, std::string message) : m_code(code), m_message(std::move(message)) {}

    static Status Ok() { return {}; }
    // An error without a status code of its own (reported with code 2).
    static Status Plain(std::string message) { return {k_code_unknown, std::move(message)}; }

    bool ok() const { return m_code == k_code_ok; }
    explicit operator bool() const { return !ok(); }  // true when this is an error
    int code() const { return m_code; }
    const std::string& message() const { return m_message; }

    bool operator==(const Status&) const = default;

private:
    int m_code = k_code_ok;
    std::string m_message;
};

// A value or the status explaining why there is none.
template <typename T>
using Result = tl::expected<T, Status>;

inline tl::unexpected<Status> Fail(Status s) { return tl::unexpected<Status>(std::move(s)); }

inline Status SyntaxError(std::string message) { return {k_code_invalid_argument, std::move(message)}; }
inline Status NonExistError(std::string message) { return {k_code_not_found, std::move(message)}; }
inline Status GeneralError(std::string message) { return {k_code_failed_precondition, std::move(message)}; }
inline Status CommandPartialError(std::string message) { return {k_code_partial, std::move(message)}; }

}  // namespace zqoutput
