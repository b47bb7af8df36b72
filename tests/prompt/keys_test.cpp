// The key decoder: the bytes terminals send for the keys the prompts use.

#include "internal/prompt/keys.h"

#include <gtest/gtest.h>

namespace prompt {
namespace {

// Builds an expected key; non-text keys use an empty text.
Key K(KeyCode code, std::string text = {}) { return Key{code, std::move(text)}; }

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
};

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

// The sizes are compared first, so a wrong count fails before indexing past the shorter list. Both
// code and text are then checked key by key.
TEST_P(DecodeTable, GivesKeys) {
    const DecodeCase& c = GetParam();
    std::vector<Key> got = DecodeKeys(c.bytes);
    ASSERT_EQ(got.size(), c.keys.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, c.keys[i].code) << "key " << i;
        EXPECT_EQ(got[i].text, c.keys[i].text) << "key " << i;
    }
}

// CSI and SS3 arrows decode alike, and Ctrl-P and Ctrl-N act as up and down. CR and LF are both
// Enter, and DEL and BS are both Backspace. Space gets its own code but keeps " " as text.
// Modifier parameters on arrows are dropped, while other escapes, Alt keys and control bytes
// become Ignored. A broken UTF-8 lead swallows the byte after it, and an unfinished sequence at
// the end yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeTable,
    ::testing::Values(
        DecodeCase{"CsiArrows",
                   "\x1b[A\x1b[B\x1b[C\x1b[D",
                   {K(KeyCode::Up), K(KeyCode::Down), K(KeyCode::Right), K(KeyCode::Left)}},
        // Application cursor mode sends SS3 sequences for the same keys.
        DecodeCase{"Ss3Arrows",
                   "\x1bOA\x1bOB\x1bOC\x1bOD",
                   {K(KeyCode::Up), K(KeyCode::Down), K(KeyCode::Right), K(KeyCode::Left)}},
        DecodeCase{"EmacsMoves", "\x10\x0e", {K(KeyCode::Up), K(KeyCode::Down)}},
        DecodeCase{"EnterEitherEnd", "\r\n", {K(KeyCode::Enter), K(KeyCode::Enter)}},
        DecodeCase{"BackspaceEitherByte", "\x7f\x08", {K(KeyCode::Backspace), K(KeyCode::Backspace)}},
        DecodeCase{"CtrlC", "\x03", {K(KeyCode::Interrupt)}},
        DecodeCase{"TextAndSpace", "a Z", {K(KeyCode::Text, "a"), K(KeyCode::Space, " "), K(KeyCode::Text, "Z")}},
        DecodeCase{
            "Utf8Character", "\xc3\xa9\xe2\x82\xac", {K(KeyCode::Text, "\xc3\xa9"), K(KeyCode::Text, "\xe2\x82\xac")}},
        // Modified arrows carry parameters; other sequences mean nothing here.
        DecodeCase{"ParametersAndUnknown",
                   "\x1b[1;5A\x1b[3~\x1b[H",
                   {K(KeyCode::Up), K(KeyCode::Ignored), K(KeyCode::Ignored)}},
        DecodeCase{"AltKeyAndControlKeys",
                   "\x1bx\x04\x01q",
                   {K(KeyCode::Ignored), K(KeyCode::Ignored), K(KeyCode::Ignored), K(KeyCode::Text, "q")}},
        DecodeCase{"BrokenUtf8", "\xc3z", {K(KeyCode::Ignored)}},
        DecodeCase{"IncompleteSequenceAtEnd", "x\x1b[", {K(KeyCode::Text, "x")}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Feed returns nothing while a sequence is incomplete and the key on its final byte. The decoder's
// state therefore spans calls, and plain text decodes again right after.
TEST(KeyDecoder, SequenceSplitAcrossReads) {
    KeyDecoder decoder;
    EXPECT_FALSE(decoder.Feed(0x1b));
    EXPECT_FALSE(decoder.Feed('['));
    auto key = decoder.Feed('B');
    ASSERT_TRUE(key);
    EXPECT_EQ(key->code, KeyCode::Down);
    key = decoder.Feed('k');
    ASSERT_TRUE(key);
    EXPECT_EQ(key->text, "k");
}

}  // namespace
}  // namespace prompt
