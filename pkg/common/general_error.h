#pragma once
// The argument grammar's own error: a plain message without a status code. Callers
// embed its text in a status error of their own (usually a syntax error, code 3);
// reported unwrapped it counts as an error without a code (2).

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace common {

// A plain error whose text is exactly `ErrorMessage`.
struct GeneralError {
    std::string ErrorMessage;

    const std::string& Error() const { return ErrorMessage; }
    bool operator==(const GeneralError&) const = default;
};

// A value of the grammar, or the GeneralError explaining why there is none.
template <typename T>
using GrammarResult = tl::expected<T, GeneralError>;

inline tl::unexpected<GeneralError> GrammarFail(std::string message) {
    return tl::unexpected<GeneralError>(GeneralError{std::move(message)});
}

}  // namespace common
