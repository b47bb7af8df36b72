#pragma once
// Keys as the prompts see them, and the decoder that turns the bytes a terminal
// sends in raw mode (plain characters, control characters, ANSI escape sequences,
// UTF-8) into keys. Pure: no terminal is touched here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prompt {

enum class KeyCode {
    Text,       // a printable character, in `text` (UTF-8)
    Space,      // the space bar (`text` is " ")
    Up,         // ↑ or Ctrl-P
    Down,       // ↓ or Ctrl-N
    Left,       // ←
    Right,      // →
    Enter,      // Enter (CR or LF)
    Backspace,  // Backspace (DEL or BS)
    Interrupt,  // Ctrl-C
    End,        // the input ended (terminal hung up)
    Ignored,    // anything else (other control keys, unknown sequences)
};

struct Key {
    KeyCode code = KeyCode::Ignored;
    std::string text;

    bool operator==(const Key&) const = default;
};

// Where a prompt's keys come from: the terminal, or a script in tests.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The next key; blocks until one is there. KeyCode::End once nothing more can come.
    virtual Key Next() = 0;
};

// Decodes a byte stream one byte at a time, so that a sequence split across two
// reads still gives one key.
class KeyDecoder {
public:
    // The key `byte` completes, if any.
    std::optional<Key> Feed(unsigned char byte);

private:
    enum class State { Ground, Escape, Csi, Ss3, Utf8 };
    State m_state = State::Ground;
    std::string m_utf8;
    int m_utf8_left = 0;
};

// Every key of `bytes`, in order (a trailing incomplete sequence gives none).
std::vector<Key> DecodeKeys(std::string_view bytes);

}  // namespace prompt
