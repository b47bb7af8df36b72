#pragma once
// Small helpers the model's source files share. Private to the model: nothing outside
// daemon/model*.cpp includes this.

#include <string>
#include <utility>
#include <vector>

#include "daemon/model.h"

namespace zqdaemon::detail {

inline Status Err(int code, std::string message) { return {code, std::move(message)}; }

// "1,2,3" with `sep` between the numbers.
inline std::string JoinInts(const std::vector<int>& ids, const char* sep) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        out += (i ? sep : "") + std::to_string(ids[i]);
    }
    return out;
}

// A member in one of these states no longer holds its share of the group's data.
inline bool IsMemberLost(PdState s) { return s == PdState::failed || s == PdState::offline || s == PdState::missing; }

// How bad it is for a PD to enter this state.
inline Severity PdStateSeverity(PdState s) {
    switch (s) {
        case PdState::failed:
            return Severity::error;
        case PdState::offline:
        case PdState::missing:
        case PdState::unconfigured_bad:
            return Severity::warn;
        default:
            return Severity::info;
    }
}

// How bad it is for a DG to enter this state.
inline Severity DgStateSeverity(DgState s) {
    switch (s) {
        case DgState::failed:
            return Severity::critical;
        case DgState::degraded:
        case DgState::partially_degraded:
        case DgState::offline:
        case DgState::rescue:
            return Severity::warn;
        default:
            return Severity::info;
    }
}

inline std::string InitTypeName(InitType t) {
    switch (t) {
        case InitType::background:
            return "background";
        case InitType::foreground:
            return "foreground";
        case InitType::force_clean:
            return "force_clean";
        default:
            return "default";
    }
}

}  // namespace zqdaemon::detail
