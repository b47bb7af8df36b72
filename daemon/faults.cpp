/*
 * Parses the textual fault specifications given to the daemon into a FaultPlan and checks them.
 * Each add_ method splits its spec on '=' or ':' and, where a method is named, checks it against
 * the RPC list from IsKnownMethod. It then turns the CODE[:MESSAGE] tail into a status through
 * ParseFailure and ParseStatusCode. Entries go into the plan's maps keyed by method, device, or
 * method and ID, and a later spec for the same key replaces the earlier one. Rejections from the
 * add_ methods are INVALID_ARGUMENT statuses whose messages begin with the offending spec.
 */
#include "daemon/faults.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <string_view>

namespace zqdaemon {

namespace {

// The table is indexed by status code number, so k_code_names[14] is "UNAVAILABLE". Entry 0 is
// never matched, because the name lookup starts at 1.
const char* const k_code_names[] = {
    "OK",        "CANCELLED",       "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
    "NOT_FOUND", "ALREADY_EXISTS",  "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
    "ABORTED",   "OUT_OF_RANGE",    "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
    "DATA_LOSS", "UNAUTHENTICATED",
};

zqoutput::Status Bad(const std::string& message) { return {zqoutput::k_code_invalid_argument, message}; }

// "CODE[:MESSAGE]" into a status; `zero_code` also accepts code 0.
zqoutput::Result<zqoutput::Status> ParseFailure(const std::string& text, const std::string& spec,
                                                bool zero_code = false) {
    // Without a colon, find gives npos, so substr(0, npos) takes the whole text as the code and
    // the default message is used.
    auto colon = text.find(':');
    // Code 0 is admitted only as the exact text "0" and only when zero_code is set; otherwise the
    // text must be 1-16 or a name. For example, "UNAVAILABLE:link down" gives code 14 with message
    // "link down", while "13" gives 13 with "injected failure".
    auto code =
        zero_code && text.substr(0, colon) == "0" ? zqoutput::Result<int>(0) : ParseStatusCode(text.substr(0, colon));
    if (!code) {
        return zqoutput::Fail(Bad(fmt::format("{}: {}", spec, code.error().message())));
    }
    std::string message = colon == std::string::npos ? "injected failure" : text.substr(colon + 1);
    return zqoutput::Status(*code, message);
}

}  // namespace

// The ZQAPI_RPC macro stringises each method listed in rpc_methods.def into this set, which is
// built once, on the first call.
bool IsKnownMethod(const std::string& name) {
    static const std::set<std::string> k_methods = {
#define ZQAPI_RPC(service, method, request, reply) #method,
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC
    };
    return k_methods.count(name) > 0;
}

zqoutput::Result<int> ParseStatusCode(const std::string& text) {
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        // Only one- or two-digit strings are converted, so stoi cannot overflow. Longer digit
        // strings become 0 and fall through to the name search: "014" is rejected, while "14"
        // gives 14.
        int code = text.size() <= 2 ? std::stoi(text) : 0;
        if (code >= 1 && code <= 16) {
            return code;
        }
    }
    // Names match exactly and case-sensitively from index 1, so neither "OK" nor "ok" is accepted
    // here.
    for (int i = 1; i <= 16; ++i) {
        if (text == k_code_names[i]) {
            return i;
        }
    }
    return zqoutput::Fail(Bad(fmt::format("unknown status code '{}' (1-16 or a name such as UNAVAILABLE)", text)));
}

zqoutput::Status FaultPlan::add_failure(const std::string& spec) {
    auto eq = spec.find('=');
    if (eq == std::string::npos) {
        return Bad(fmt::format("{}: expected METHOD=CODE[:MESSAGE]", spec));
    }
    std::string method = spec.substr(0, eq);
    if (!IsKnownMethod(method)) {
        return Bad(fmt::format("{}: unknown method '{}'", spec, method));
    }
    auto status = ParseFailure(spec.substr(eq + 1), spec);
    if (!status) {
        return status.error();
    }
    // operator[] overwrites, so a second spec for the same method replaces the first.
    fail_methods[method] = *status;
    return {};
}

zqoutput::Status FaultPlan::add_delay(const std::string& spec) {
    auto eq = spec.find('=');
    if (eq == std::string::npos) {
        return Bad(fmt::format("{}: expected METHOD=MILLISECONDS", spec));
    }
    std::string method = spec.substr(0, eq);
    if (!IsKnownMethod(method)) {
        return Bad(fmt::format("{}: unknown method '{}'", spec, method));
    }
    std::string ms = spec.substr(eq + 1);
    // Allowing at most seven digits keeps the value at or below 9999999, well within int for stoi.
    // "0" is accepted as a zero delay.
    if (ms.empty() || ms.size() > 7 ||
        !std::all_of(ms.begin(), ms.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return Bad(fmt::format("{}: the delay must be 0 to 9999999 milliseconds", spec));
    }
    delay_ms[method] = std::stoi(ms);
    return {};
}

zqoutput::Status FaultPlan::add_device_failure(const std::string& spec) {
    auto eq = spec.find('=');
    // When there is no '=', eq is npos and the whole spec becomes the device name, so "=13" and ""
    // both leave it empty.
    std::string device = spec.substr(0, eq);
    if (device.empty()) {
        return Bad(fmt::format("{}: expected DEVICE[=CODE[:MESSAGE]]", spec));
    }
    if (eq == std::string::npos) {
        // Code 13 is INTERNAL in the name table above.
        fail_devices[device] = zqoutput::Status(13, "injected failure");
        return {};
    }
    auto status = ParseFailure(spec.substr(eq + 1), spec);
    if (!status) {
        return status.error();
    }
    fail_devices[device] = *status;
    return {};
}

zqoutput::Status FaultPlan::add_id_failure(const std::string& spec) {
    static const std::set<std::string> k_deletes = {"PhysicalDriveDelete", "DriveGroupDelete", "VirtualDriveDelete"};
    const std::string usage = fmt::format("{}: expected METHOD:ID[=CODE[:MESSAGE]]", spec);
    auto colon = spec.find(':');
    auto eq = spec.find('=');
    // The colon that separates METHOD from ID must come before any '='; a colon after '=' belongs
    // to the message. For example, "VirtualDriveDelete:7=NOT_FOUND:gone" gives ID 7 with status 5
    // and message "gone".
    if (colon == std::string::npos || (eq != std::string::npos && eq < colon)) {
        return Bad(usage);
    }
    std::string method = spec.substr(0, colon);
    if (k_deletes.count(method) == 0) {
        return Bad(
            fmt::format("{}: '{}' is not PhysicalDriveDelete, DriveGroupDelete or VirtualDriveDelete", spec, method));
    }
    std::string id = spec.substr(colon + 1, eq == std::string::npos ? std::string::npos : eq - colon - 1);
    // At most nine digits means at most 999999999, which stoul returns without overflow and which
    // fits uint32_t.
    if (id.empty() || id.size() > 9 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return Bad(usage);
    }
    zqoutput::Status status(13, "injected failure");
    if (eq != std::string::npos) {
        auto parsed = ParseFailure(spec.substr(eq + 1), spec, true);
        if (!parsed) {
            return parsed.error();
        }
        status = *parsed;
    }
    fail_ids[method][static_cast<uint32_t>(std::stoul(id))] = status;
    return {};
}

zqoutput::Status FaultPlan::set_ping_mask(const std::string& hex) {
    std::string_view digits = hex;
    // Only a "0x" or "0X" prefix is stripped here; base-16 from_chars does not accept such a
    // prefix itself.
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        digits.remove_prefix(2);
    }
    uint32_t mask = 0;
    const char* end = digits.data() + digits.size();
    // For example, "0x1F" leaves "1F" and parses to 31. Nine digits, or trailing text as in "1Fz",
    // are refused by the check below.
    const auto [ptr, ec] = std::from_chars(digits.data(), end, mask, 16);
    // from_chars alone would take a sign or stop early; only plain digits are a mask.
    if (digits.empty() || digits.size() > 8 || ec != std::errc() || ptr != end ||
        !std::isxdigit(static_cast<unsigned char>(digits.front()))) {
        return Bad(fmt::format("invalid ping mask '{}': expected 1 to 8 hexadecimal digits", hex));
    }
    // The plan's mask changes only after the whole string has passed validation.
    ping_mask = mask;
    return {};
}

}  // namespace zqdaemon
