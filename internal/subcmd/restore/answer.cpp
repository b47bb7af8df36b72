/*
 * Reads one line of terminal input as a single word and turns a word into a clamped selection
 * number. The caller decides what the range and the valid flag mean for its menu.
 */
#include "internal/subcmd/restore/answer.h"

#include <algorithm>
#include <istream>

namespace subcmd::restore {

std::string ReadAnswerWord(std::istream& in) {
    std::string line;
    std::getline(in, line);
    // getline has already removed the newline, so only the remaining blank characters are skipped.
    size_t start = line.find_first_not_of(" \t\r\v\f");
    if (start == std::string::npos) {
        return {};
    }
    size_t end = line.find_first_of(" \t\r\v\f", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Selection ParseSelection(std::string_view word) {
    constexpr int64_t k_min = -512;
    constexpr int64_t k_max = 511;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    int base = 10;
    // A lone "0" keeps base 10 because the size test needs two characters. "010" reads as octal 8,
    // and "0x" leaves nothing, which is rejected below.
    if (word.size() >= 2 && word[0] == '0') {
        switch (word[1]) {
            case 'x':
            case 'X':
                base = 16;
                word.remove_prefix(2);
                break;
            case 'o':
            case 'O':
                base = 8;
                word.remove_prefix(2);
                break;
            case 'b':
            case 'B':
                base = 2;
                word.remove_prefix(2);
                break;
            default:
                base = 8;
                word.remove_prefix(1);
                break;
        }
    }
    if (word.empty()) {
        return {};
    }
    // Saturates well above the 10-bit range, so long words cannot overflow.
    int64_t magnitude = 0;
    for (char c : word) {
        // Any character that is not a letter or digit maps to `base`, so it fails the digit test
        // like an out-of-base digit, e.g. '9' in "09".
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 10
                    : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                           : base;
        if (digit >= base) {
            return {};
        }
        magnitude = std::min<int64_t>(magnitude * base + digit, int64_t{1} << 40);
    }
    int64_t value = negative ? -magnitude : magnitude;
    // Out-of-range values clamp with valid false, e.g. "600" gives {511, false}; "-0x200" is -512
    // and stays valid.
    if (value < k_min) {
        return {k_min, false};
    }
    if (value > k_max) {
        return {k_max, false};
    }
    return {value, true};
}

}  // namespace subcmd::restore
