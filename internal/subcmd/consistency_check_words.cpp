#include "internal/subcmd/consistency_check_words.h"

#include <fmt/format.h>

namespace subcmd::cc {

const std::vector<ScheduleModeWord>& ScheduleModeWords() {
    static const std::vector<ScheduleModeWord> k_words = {
        {"off", zqapi::CCS_OFF},       {"continuously", zqapi::CCS_CONTINUOUSLY},
        {"hourly", zqapi::CCS_HOURLY}, {"daily", zqapi::CCS_DAILY},
        {"weekly", zqapi::CCS_WEEKLY}, {"monthly", zqapi::CCS_MONTHLY},
    };
    return k_words;
}

const std::vector<PolicyWord>& PolicyWords() {
    static const std::vector<PolicyWord> k_words = {
        {"stop_on_error", zqapi::CCP_STOP_ON_ERROR},
        {"auto_fix", zqapi::CCP_AUTO_FIX},
    };
    return k_words;
}

std::optional<zqapi::CCScheduleMode> ScheduleModeOfWord(std::string_view word) {
    for (const ScheduleModeWord& m : ScheduleModeWords()) {
        if (word == m.word) {
            return m.mode;
        }
    }
    return std::nullopt;
}

bool ScheduleModeNeedsStart(zqapi::CCScheduleMode mode) {
    return mode != zqapi::CCS_OFF && mode != zqapi::CCS_CONTINUOUSLY;
}

zqoutput::Result<zqapi::CCPolicy> PolicyOfWord(std::string_view word, bool empty_is_none) {
    if (word.empty() && empty_is_none) {
        return zqapi::CCP_NONE;
    }
    for (const PolicyWord& p : PolicyWords()) {
        if (word == p.word) {
            return p.policy;
        }
    }
    return zqoutput::Fail(zqoutput::SyntaxError(fmt::format("Unknown consistency check policy: {}", word)));
}

std::string ScheduleModeText(int mode) {
    for (const ScheduleModeWord& m : ScheduleModeWords()) {
        if (mode == static_cast<int>(m.mode)) {
            return m.word;
        }
    }
    return {};
}

std::string PolicyText(int policy) {
    for (const PolicyWord& p : PolicyWords()) {
        if (policy == static_cast<int>(p.policy)) {
            return p.word;
        }
    }
    return {};
}

}  // namespace subcmd::cc
