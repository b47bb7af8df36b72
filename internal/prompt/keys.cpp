/*
 * Turns raw terminal bytes into prompt keys with a small state machine. Ground handles single
 * bytes, Escape waits for the byte after ESC, Csi skips parameter bytes until a final byte, Ss3
 * takes one final byte, and Utf8 collects continuation bytes. Feed keeps that state between calls,
 * so a sequence split across reads still yields one key. DecodeKeys runs a fresh decoder over a
 * whole buffer.
 */
#include "internal/prompt/keys.h"

namespace prompt {

namespace {

constexpr unsigned char k_ctrl_c = 0x03;
constexpr unsigned char k_ctrl_h = 0x08;  // Backspace on some terminals
constexpr unsigned char k_lf = 0x0a;
constexpr unsigned char k_cr = 0x0d;
constexpr unsigned char k_ctrl_n = 0x0e;
constexpr unsigned char k_ctrl_p = 0x10;
constexpr unsigned char k_esc = 0x1b;
constexpr unsigned char k_del = 0x7f;

Key Code(KeyCode code) { return Key{code, {}}; }

// Maps the final byte of a CSI or SS3 sequence to an arrow. ESC [ A gives Up and ESC O D gives
// Left, while ESC [ 3 ~ ends on '~' and becomes Ignored.
Key Arrow(unsigned char final_byte) {
    switch (final_byte) {
        case 'A':
            return Code(KeyCode::Up);
        case 'B':
            return Code(KeyCode::Down);
        case 'C':
            return Code(KeyCode::Right);
        case 'D':
            return Code(KeyCode::Left);
        default:
            return Code(KeyCode::Ignored);
    }
}

}  // namespace

std::optional<Key> KeyDecoder::Feed(unsigned char byte) {
    switch (m_state) {
        case State::Escape:
            if (byte == '[') {
                m_state = State::Csi;
            } else if (byte == 'O') {
                m_state = State::Ss3;
            } else {
                // Alt+key or a lone Escape followed by a key: neither means anything here.
                m_state = State::Ground;
                return Code(KeyCode::Ignored);
            }
            return std::nullopt;
        case State::Csi:
            // Parameter and intermediate bytes until the final byte (0x40-0x7e).
            if (byte >= 0x40 && byte <= 0x7e) {
                m_state = State::Ground;
                return Arrow(byte);
            }
            // A byte outside the parameter and intermediate range 0x20-0x3f aborts the sequence as
            // Ignored. That byte is swallowed, not decoded as a fresh key.
            if (byte < 0x20 || byte > 0x3f) {
                m_state = State::Ground;
                return Code(KeyCode::Ignored);
            }
            return std::nullopt;
        case State::Ss3:
            m_state = State::Ground;
            return Arrow(byte);
        case State::Utf8:
            // A byte that is not a continuation byte (10xxxxxx) ends the character early as
            // Ignored. That byte is dropped too, rather than starting a new key.
            if ((byte & 0xc0) != 0x80) {
                m_state = State::Ground;
                m_utf8.clear();
                return Code(KeyCode::Ignored);
            }
            m_utf8 += static_cast<char>(byte);
            // Counts down the continuation bytes still expected. For é (0xc3 0xa9), the lead byte
            // sets the count to 1, and 0xa9 brings it to 0 and emits the two-byte text.
            if (--m_utf8_left == 0) {
                m_state = State::Ground;
                Key key{KeyCode::Text, std::move(m_utf8)};
                m_utf8.clear();
                return key;
            }
            return std::nullopt;
        case State::Ground:
            break;
    }
    switch (byte) {
        case k_ctrl_c:
            return Code(KeyCode::Interrupt);
        case k_cr:
        case k_lf:
            return Code(KeyCode::Enter);
        case k_del:
        case k_ctrl_h:
            return Code(KeyCode::Backspace);
        case k_ctrl_p:
            return Code(KeyCode::Up);
        case k_ctrl_n:
            return Code(KeyCode::Down);
        case ' ':
            // Space gets its own code but still carries its text, so line editing can append it
            // like any other character.
            return Key{KeyCode::Space, " "};
        case k_esc:
            m_state = State::Escape;
            return std::nullopt;
        default:
            break;
    }
    // Remaining control bytes, Tab among them, are Ignored.
    if (byte < 0x20) {
        return Code(KeyCode::Ignored);
    }
    if (byte < 0x80) {
        return Key{KeyCode::Text, std::string(1, static_cast<char>(byte))};
    }
    // Counts the continuation bytes from the lead byte's high bits: 110xxxxx gives one, 1110xxxx
    // two and 11110xxx three. A stray continuation byte or 0xf8 and above gives 0 and is Ignored.
    int left = (byte & 0xe0) == 0xc0 ? 1 : (byte & 0xf0) == 0xe0 ? 2 : (byte & 0xf8) == 0xf0 ? 3 : 0;
    if (left == 0) {
        return Code(KeyCode::Ignored);
    }
    m_state = State::Utf8;
    m_utf8.assign(1, static_cast<char>(byte));
    m_utf8_left = left;
    return std::nullopt;
}

// A trailing partial sequence stays in the local decoder and is lost with it.
std::vector<Key> DecodeKeys(std::string_view bytes) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (char c : bytes) {
        if (auto key = decoder.Feed(static_cast<unsigned char>(c))) {
            keys.push_back(std::move(*key));
        }
    }
    return keys;
}

}  // namespace prompt
