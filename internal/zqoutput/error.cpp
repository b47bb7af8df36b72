#include "internal/zqoutput/error.h"

#include <nlohmann/json.hpp>

namespace zqoutput {

CodeMessage ExtractCodeMessage(const Status& status) {
    if (status.ok()) {
        // A status built with code 0 is success, whatever text it was given.
        return {};
    }
    return {static_cast<uint32_t>(status.code()), status.message()};
}

FailedIdStatus MakeFailedIdStatus(uint32_t id, const Status& status) {
    CodeMessage cm = ExtractCodeMessage(status);
    return {id, cm.code, std::move(cm.message)};
}

void to_json(nlohmann::ordered_json& j, const FailedIdStatus& record) {
    j = nlohmann::ordered_json::object();
    j["Id"] = record.Id;
    j["ErrorCode"] = record.ErrorCode;
    j["ErrorMessage"] = record.ErrorMessage;
}

}  // namespace zqoutput
