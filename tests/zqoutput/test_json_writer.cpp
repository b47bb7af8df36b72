// Records written straight into the text must read exactly as their trees encoded.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "internal/zqoutput/json_writer.h"
#include "internal/zqoutput/template.h"

namespace zqoutput_test_streamed {

// Values that are not consecutive (1 and 7) check that both encoders write an enum the same way.
enum class Level { Low = 1, High = 7 };

// A record with a hand-written to_json only: streamed through its tree.
struct Custom {
    std::string Name;
};
// The key holds '<', which must be escaped, and the null member checks that null is written rather
// than dropped.
inline void to_json(zqoutput::Json& j, const Custom& c) {
    j = zqoutput::Json::object();
    j["name<"] = c.Name;
    j["absent"] = nullptr;
}

struct Inner {
    uint32_t Id = 0;
    std::string Text;
};
// Registers Id and Text as Inner's JSON members, which both the tree encoder and WriteJson use, as
// the tests below show.
ZQ_JSON_RECORD(Inner, Id, Text)

struct Row {
    uint64_t Id = 0;
    int32_t Delta = 0;
    int64_t Low = 0;
    uint8_t Small = 0;
    bool Flag = false;
    std::string Text;
    std::vector<uint32_t> Numbers;
    std::vector<Inner> Inners;
    zqoutput::Json Tree;
    Level Grade = Level::Low;
    double Ratio = 0;
    Custom Extra;
    std::vector<Custom> Extras;
};
// Row holds every member kind the writer handles: extreme integers, a bool, text, lists of numbers
// and records, a free-form tree, an enum, a double, and a type with its own to_json, alone and in
// a list.
ZQ_JSON_RECORD(Row, Id, Delta, Low, Small, Flag, Text, Numbers, Inners, Tree, Grade, Ratio, Extra, Extras)

}  // namespace zqoutput_test_streamed

namespace zqoutput {
namespace {

using zqoutput_test_streamed::Custom;
using zqoutput_test_streamed::Inner;
using zqoutput_test_streamed::Level;
using zqoutput_test_streamed::Row;

// Writes the value through a fresh JsonWriter and returns the finished text, or the error status
// when some part could not be written.
template <typename T>
Result<std::string> Streamed(const T& value) {
    JsonWriter writer;
    WriteJson(writer, value);
    return writer.take();
}

// Texts that take every path of the string escaper.
const std::vector<std::string> k_tricky_texts = {
    "",
    "plain ASCII text",
    std::string("nul\0and \x01\x1f controls", 19),  // the whole literal, its NUL included
    "\b\f\n\r\t\"\\ named escapes",
    "<tag> & </tag>",
    "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
    "\xe2\x80\xa8line\xe2\x80\xa9sep",
    "bad \xff byte, cut \xe2\x82, overlong \xc0\x80, surrogate \xed\xa0\x80",
    "\x7f/",
    // Long runs, with special bytes on both sides of every sixteen-byte block edge.
    std::string(40, 'x'),
    std::string(15, 'a') + "<" + std::string(16, 'b') + "\xc3\xa9" + std::string(14, 'c') + "\x01\"" +
        std::string(31, 'd') + "\xff",
};

// Each tricky text goes into every slot that holds text, a tree key included, and the streamed
// output must equal EncodeJson of the same rows byte for byte.
TEST(JsonWriterTest, StreamedRecordReadsAsItsTree) {
    for (const std::string& text : k_tricky_texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::vector<Row> rows(2);
        rows[0].Id = std::numeric_limits<uint64_t>::max();
        rows[0].Delta = -7;
        rows[0].Low = std::numeric_limits<int64_t>::min();
        rows[0].Small = 255;
        rows[0].Flag = true;
        rows[0].Text = text;
        rows[0].Numbers = {0, 1, 4294967295u};
        rows[0].Inners = {{3, text}, {4, ""}};
        rows[0].Tree = Json{{text, Json::array({1, "x", nullptr, Json::object(), Json::array()})}, {"b", 2.5}};
        rows[0].Grade = Level::High;
        rows[0].Ratio = 1e-7;
        rows[0].Extra = {text};
        rows[0].Extras = {{"a"}, {text}};
        // rows[1] keeps every default: zeros, empty texts, empty lists, a null tree.

        auto tree = EncodeJson(Json(rows));
        ASSERT_TRUE(tree.has_value());
        auto streamed = Streamed(rows);
        ASSERT_TRUE(streamed.has_value());
        EXPECT_EQ(*streamed, *tree);
    }
}

TEST(JsonWriterTest, SpecialBytesAtEveryOffsetOfLongTexts) {
    // Plain text is skipped in blocks; a special byte must be found wherever it sits.
    struct Special {
        std::string raw;
        std::string encoded;
    };
    const Special specials[] = {
        {"<", "\\u003c"}, {"&", "\\u0026"},    {"\"", "\\\""},           {"\\", "\\\\"},   {"\x1f", "\\u001f"},
        {"\n", "\\n"},    {"\x80", "\\ufffd"}, {"\xc3\xa9", "\xc3\xa9"}, {"\x7f", "\x7f"},
    };
    for (const Special& special : specials) {
        for (size_t offset = 0; offset <= 34; ++offset) {
            SCOPED_TRACE(testing::PrintToString(special.raw) + " at " + std::to_string(offset));
            const std::string before(offset, 'p');
            const std::string after(34 - offset, 'q');
            JsonWriter writer;
            writer.write_string(before + special.raw + after);
            EXPECT_EQ(writer.take().value_or("failed"), "\"" + before + special.encoded + after + "\"");
        }
    }
}

// JsonCannotFail is decided at compile time. It is true for integers, text, and records or lists
// made only of them, and false for doubles, free-form trees and types with a hand-written to_json,
// any of which can fail to encode.
TEST(JsonWriterTest, OnlyIntegersTextsAndTheirRecordsCannotFail) {
    static_assert(JsonCannotFail<Inner>());
    static_assert(JsonCannotFail<std::vector<Inner>>());
    static_assert(JsonCannotFail<uint64_t>());
    static_assert(!JsonCannotFail<Row>());  // a double and a tree among its members
    static_assert(!JsonCannotFail<std::vector<Row>>());
    static_assert(!JsonCannotFail<Json>());
    static_assert(!JsonCannotFail<double>());
    static_assert(!JsonCannotFail<Custom>());
}

// 5000 rows cycling through the tricky texts give a document of more than 200000 bytes.
TEST(JsonWriterTest, DocumentPassedOnInPiecesReadsAsTheWholeText) {
    // Far more than the writer holds before passing text on, with texts to escape.
    std::vector<Inner> rows;
    for (uint32_t i = 0; i < 5000; ++i) {
        rows.push_back({i, k_tricky_texts[i % k_tricky_texts.size()]});
    }
    std::ostringstream out;
    std::ostringstream err;
    // OutputCommandResult streams the rows to the sink's out stream, while RenderCommandResultJson
    // renders the same result from a tree for comparison, one trailing newline aside.
    OutputCommandResult(OutputSink{out, err, "json"}, {"list", "event"}, Status::Ok(), rows);
    auto whole = RenderCommandResultJson(MakeCommandResult({"list", "event"}, Status::Ok(), Json(rows)));
    ASSERT_TRUE(whole.has_value());
    ASSERT_GT(whole->size(), 200000u);
    EXPECT_EQ(out.str(), *whole + "\n");
}

// Top-level values need no enclosing record: an empty list is [], a string is escaped, a negative
// small integer keeps its sign, and vector<bool> gets the indented list layout.
TEST(JsonWriterTest, TopLevelValuesReadAsTheirTrees) {
    EXPECT_EQ(*Streamed(std::vector<Inner>{}), "[]");
    EXPECT_EQ(*Streamed(Inner{9, "<"}), *EncodeJson(Json(Inner{9, "<"})));
    EXPECT_EQ(*Streamed(std::string("a&b")), "\"a\\u0026b\"");
    EXPECT_EQ(*Streamed(int16_t{-3}), "-3");
    EXPECT_EQ(*Streamed(std::vector<bool>{true, false}), "[\n    true,\n    false\n]");
    EXPECT_EQ(*Streamed(Json::object()), "{}");
}

// Driving the writer by hand shows the layout: four spaces per nesting level, a comma after every
// element but the last, ": " after each key, and empty containers written as {} and [] on one
// line. Keys are escaped like values.
TEST(JsonWriterTest, WriterCallsNestAndIndent) {
    JsonWriter w;
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.write_int(-1);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.write_null();
    w.end_array();
    w.key("b\n");
    w.write_bool(false);
    w.end_object();
    EXPECT_TRUE(w.status().ok());
    EXPECT_EQ(w.take().value_or("failed"),
              "{\n"
              "    \"a\": [\n"
              "        -1,\n"
              "        {},\n"
              "        [],\n"
              "        null\n"
              "    ],\n"
              "    \"b\\n\": false\n"
              "}");
}

// NaN has no JSON number form and a binary tree has no JSON text, so streaming either row fails
// with code 2 instead of producing invalid output.
TEST(JsonWriterTest, ValuesJsonCannotHoldFailTheWriter) {
    Row nan_row;
    nan_row.Ratio = std::nan("");
    Row binary_row;
    binary_row.Tree = Json::binary({1, 2});
    for (const Row& row : {nan_row, binary_row}) {
        auto streamed = Streamed(row);
        ASSERT_FALSE(streamed.has_value());
        EXPECT_EQ(streamed.error().code(), 2);
    }

    // The output step then writes an empty line in place of the document.
    std::ostringstream out;
    // The message on err still follows the command status, which is Ok here; only the document
    // itself is lost.
    std::ostringstream err;
    OutputCommandResult(OutputSink{out, err, "json"}, {"list", "event"}, Status::Ok(), std::vector<Row>{nan_row});
    EXPECT_EQ(err.str(), "List event successfully.\n");
    EXPECT_EQ(out.str(), "\n");
}

}  // namespace
}  // namespace zqoutput
