/*
 * Tests how a command's outcome is reported: a status line on the error stream and, depending on
 * the sink's format, either a JSON envelope or a printer's text on the output stream. Streams
 * gives each OutputSink two string streams, so a test can read both after the call. Records become
 * JSON through ZQ_JSON_RECORD or a hand-written to_json, and EncodeJson is also tested alone for
 * escaping, number text and the values it refuses. The PrintCommandResult family writes only the
 * status line and returns a Status whose code each helper fixes.
 */
#include "internal/zqoutput/template.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace zqoutput_test_records {

// ZQ_JSON_RECORD lists the fields, and the encoded object keeps that order (Id, Name, Members,
// Daemon) rather than sorting keys.
struct DriveRow {
    uint32_t Id = 0;
    std::string Name;
    std::vector<uint32_t> Members;
    // Embedded as is in the output; nullptr here encodes as null.
    zqoutput::Json Daemon;  // what a daemon message converts to
};
ZQ_JSON_RECORD(DriveRow, Id, Name, Members, Daemon)

struct EmptyRecord {
    int Unused = 0;
};
// Every EmptyRecord encodes as {} whatever Unused holds, which EmptyRecordIsEmptyObject relies on.
inline void to_json(zqoutput::Json& j, const EmptyRecord&) { j = zqoutput::Json::object(); }

}  // namespace zqoutput_test_records

namespace zqoutput {
namespace {

using zqoutput_test_records::DriveRow;

struct Streams {
    std::ostringstream out;
    std::ostringstream err;
    // "json" selects the envelope; any other format string selects the printer path.
    OutputSink sink(std::string format) { return OutputSink{out, err, std::move(format)}; }
};

// Shared verb and component; status lines show them as "List physical drive".
const CommandNames k_list_pd{"list", "physical_drive"};

// Writes "row <Id>" per row so a test sees whether, and with which result, the printer ran; the
// names are ignored.
void print_rows(const OutputSink& sink, const CommandNames&, const std::vector<DriveRow>& rows) {
    for (const auto& row : rows) {
        sink.out << "row " << row.Id << '\n';
    }
}

// Only the first character changes case; capitalised and empty input return unchanged.
TEST(ResultNames, CommandTitleUpperCasesFirstLetterOnly) {
    EXPECT_EQ(CommandTitle("list"), "List");
    EXPECT_EQ(CommandTitle("icreate"), "Icreate");
    EXPECT_EQ(CommandTitle("verorize"), "Verorize");
    EXPECT_EQ(CommandTitle("Edit"), "Edit");
    EXPECT_EQ(CommandTitle(""), "");
}

// Only the first three underscores become spaces, so the fourth in "a_b_c_d_e" stays.
TEST(ResultNames, ComponentTypeReplacesFirstThreeUnderscores) {
    EXPECT_EQ(ComponentTypeOf("physical_drive"), "physical drive");
    EXPECT_EQ(ComponentTypeOf("consistency_check"), "consistency check");
    EXPECT_EQ(ComponentTypeOf("version"), "version");
    EXPECT_EQ(ComponentTypeOf("a_b_c_d_e"), "a b c d_e");
    EXPECT_EQ(ComponentTypeOf(""), "");
}

// The envelope uses four-space indentation, the key order ErrorCode, ErrorMessage, Result and a
// final newline, and empty arrays and objects stay inline as [] and {}. err still gets the success
// line.
TEST(OutputCommandResultTest, JsonSuccessEnvelopeExactBytes) {
    Streams s;
    std::vector<DriveRow> rows{{0, "nvme0", {1, 2}, Json{{"dev_path", "/dev/nvme0n1"}, {"capacity", 1024}}},
                               {1, "", {}, Json::object()}};
    Status st = OutputCommandResult<std::vector<DriveRow>>(s.sink("json"), k_list_pd, Status::Ok(), rows, print_rows);
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(s.err.str(), "List physical drive successfully.\n");
    EXPECT_EQ(s.out.str(),
              "{\n"
              "    \"ErrorCode\": 0,\n"
              "    \"ErrorMessage\": \"\",\n"
              "    \"Result\": [\n"
              "        {\n"
              "            \"Id\": 0,\n"
              "            \"Name\": \"nvme0\",\n"
              "            \"Members\": [\n"
              "                1,\n"
              "                2\n"
              "            ],\n"
              "            \"Daemon\": {\n"
              "                \"dev_path\": \"/dev/nvme0n1\",\n"
              "                \"capacity\": 1024\n"
              "            }\n"
              "        },\n"
              "        {\n"
              "            \"Id\": 1,\n"
              "            \"Name\": \"\",\n"
              "            \"Members\": [],\n"
              "            \"Daemon\": {}\n"
              "        }\n"
              "    ]\n"
              "}\n");
}

// With a failed status and no result, Result is null, the code and message go into the envelope,
// and the status is returned unchanged.
TEST(OutputCommandResultTest, JsonFailureHasNullResult) {
    Streams s;
    Status daemon(14, "connection refused");
    Status st = OutputCommandResult(s.sink("json"), {"delete", "drive_group"}, daemon);
    EXPECT_EQ(st, daemon);
    EXPECT_EQ(s.err.str(), "Delete drive group failed: connection refused\n");
    EXPECT_EQ(s.out.str(),
              "{\n"
              "    \"ErrorCode\": 14,\n"
              "    \"ErrorMessage\": \"connection refused\",\n"
              "    \"Result\": null\n"
              "}\n");
}

// A Status::Plain error shows ErrorCode 2.
TEST(OutputCommandResultTest, PlainErrorReportedWithCodeTwo) {
    Streams s;
    OutputCommandResult(s.sink("json"), {"verorize", "version"}, Status::Plain("exec: not found"));
    EXPECT_EQ(s.err.str(), "Verorize version failed: exec: not found\n");
    EXPECT_NE(s.out.str().find("\"ErrorCode\": 2,"), std::string::npos);
}

// A partial error (code 1001) keeps its result: json writes it in Result, the default format still
// runs the printer, and err gets the failure line either way.
TEST(OutputCommandResultTest, PartialFailureCarriesResultInBothFormats) {
    std::vector<DriveRow> rows{{3, "x", {}, nullptr}};
    const Status partial = CommandPartialError("PD4 failed");

    Streams json;
    OutputCommandResult<std::vector<DriveRow>>(json.sink("json"), {"delete", "physical_drive"}, partial, rows,
                                               print_rows);
    EXPECT_EQ(json.err.str(), "Delete physical drive failed: PD4 failed\n");
    EXPECT_EQ(json.out.str(),
              "{\n"
              "    \"ErrorCode\": 1001,\n"
              "    \"ErrorMessage\": \"PD4 failed\",\n"
              "    \"Result\": [\n"
              "        {\n"
              "            \"Id\": 3,\n"
              "            \"Name\": \"x\",\n"
              "            \"Members\": [],\n"
              "            \"Daemon\": null\n"
              "        }\n"
              "    ]\n"
              "}\n");

    Streams text;
    OutputCommandResult<std::vector<DriveRow>>(text.sink("default"), {"delete", "physical_drive"}, partial, rows,
                                               print_rows);
    EXPECT_EQ(text.err.str(), "Delete physical drive failed: PD4 failed\n");
    EXPECT_EQ(text.out.str(), "row 3\n");
}

// out gets printer text only for a non-json format with both a result and a set printer; a
// default-constructed Printer writes nothing, and a failure with no result leaves out empty.
TEST(OutputCommandResultTest, DefaultFormatWritesPrinterOnlyWithResultAndPrinter) {
    std::vector<DriveRow> rows{{5, "", {}, nullptr}};
    struct Case {
        const char* format;
        bool with_printer;
        const char* out;
    };
    for (const Case& c : {Case{"default", true, "row 5\n"}, Case{"default", false, ""},
                          // Any other value than "json" means the default format.
                          Case{"yaml", true, "row 5\n"}}) {
        SCOPED_TRACE(c.format);
        Streams s;
        Printer<std::vector<DriveRow>> printer;
        if (c.with_printer) {
            printer = print_rows;
        }
        OutputCommandResult(s.sink(c.format), k_list_pd, Status::Ok(), rows, printer);
        EXPECT_EQ(s.err.str(), "List physical drive successfully.\n");
        EXPECT_EQ(s.out.str(), c.out);
    }

    Streams failed;
    OutputCommandResult(failed.sink("default"), k_list_pd, GeneralError("daemon busy"));
    EXPECT_EQ(failed.err.str(), "List physical drive failed: daemon busy\n");
    EXPECT_EQ(failed.out.str(), "");
}

// NaN cannot be encoded, so out gets only the newline, while the returned status stays Ok and err
// still reports success.
TEST(OutputCommandResultTest, EncodingFailureLeavesEmptyLine) {
    Streams s;
    Json bad = Json::array({1.0, std::numeric_limits<double>::quiet_NaN()});
    Status st = OutputCommandResult(s.sink("json"), k_list_pd, Status::Ok(), bad);
    EXPECT_TRUE(st.ok());
    EXPECT_EQ(s.err.str(), "List physical drive successfully.\n");
    EXPECT_EQ(s.out.str(), "\n");
}

TEST(OutputCommandResultTest, EmptyRecordIsEmptyObject) {
    Streams s;
    OutputCommandResult(s.sink("json"), {"set", "config"}, Status::Ok(), zqoutput_test_records::EmptyRecord{});
    EXPECT_EQ(s.out.str(),
              "{\n"
              "    \"ErrorCode\": 0,\n"
              "    \"ErrorMessage\": \"\",\n"
              "    \"Result\": {}\n"
              "}\n");
}

struct EscapeCase {
    const char* label;
    std::string input;
    std::string encoded;
};

class JsonStringEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringEscapeTest, EncodesLikeGo) {
    auto encoded = EncodeJson(Json(GetParam().input));
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonStringEscapeTest,
    ::testing::Values(
        EscapeCase{"html", "a<b>&c", R"("a\u003cb\u003e\u0026c")"},
        EscapeCase{"quote_backslash", "say \"hi\" \\", R"("say \"hi\" \\")"},
        EscapeCase{"named_controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        EscapeCase{"other_controls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        EscapeCase{"del_and_slash_kept", "\x7f/", "\"\x7f/\""},
        EscapeCase{"multibyte_kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        EscapeCase{"line_separators", "\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        EscapeCase{"invalid_byte", "a\xffz", R"("a\ufffdz")"},
        EscapeCase{"truncated_sequence", "\xe2\x82", R"("\ufffd\ufffd")"},
        EscapeCase{"truncated_then_ascii", "\xe2\x82x", R"("\ufffd\ufffdx")"},
        EscapeCase{"overlong", "\xc0\x80", R"("\ufffd\ufffd")"},
        EscapeCase{"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        EscapeCase{"beyond_max", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        EscapeCase{"lone_continuation", "\x80", R"("\ufffd")"}),
    [](const auto& info) { return std::string(info.param.label); });

// Keys are escaped like values and keep insertion order, z< before a&; the bare encoding has no
// trailing newline.
TEST(EncodeJsonTest, KeysAreEscapedAndKeepOrder) {
    Json j = Json::object();
    j["z<"] = 1;
    j["a&"] = 2;
    auto encoded = EncodeJson(j);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(*encoded, "{\n    \"z\\u003c\": 1,\n    \"a\\u0026\": 2\n}");
}

// Integers print exactly up to the uint64 maximum and int64 minimum. Doubles drop a zero fraction
// (100.0 gives 100), stay in plain digits through 1e20, switch to 1e+21 at 1e21, and write small
// values as 1.5e-7.
TEST(EncodeJsonTest, NumbersAndLiterals) {
    struct Case {
        Json value;
        const char* encoded;
    };
    const Case cases[] = {
        {Json(-42), "-42"},
        {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Json(1.5), "1.5"},
        {Json(100.0), "100"},
        {Json(0.0), "0"},
        {Json(0.1), "0.1"},
        {Json(1e20), "100000000000000000000"},
        {Json(1e21), "1e+21"},
        {Json(1.5e-7), "1.5e-7"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(nullptr), "null"},
    };
    for (const Case& c : cases) {
        auto encoded = EncodeJson(c.value);
        ASSERT_TRUE(encoded.has_value()) << c.encoded;
        EXPECT_EQ(*encoded, c.encoded);
    }
}

// Infinity, a NaN nested in an object's array and binary data each make EncodeJson return no
// value.
TEST(EncodeJsonTest, RejectsValuesJsonCannotHold) {
    EXPECT_FALSE(EncodeJson(Json(std::numeric_limits<double>::infinity())).has_value());
    EXPECT_FALSE(EncodeJson(Json{{"a", Json::array({std::nan("")})}}).has_value());
    EXPECT_FALSE(EncodeJson(Json::binary({1, 2})).has_value());
}

// Only the status line is written, even in json format, and the given status is returned; a
// non-empty name goes between component and outcome.
TEST(PrintCommandResultTest, LineWithAndWithoutObjectName) {
    struct Case {
        const char* label;
        Status status;
        std::string name;
        const char* line;
    };
    const Case cases[] = {
        {"named_success", Status::Ok(), "DG0", "Create drive group DG0 successfully.\n"},
        {"named_failure", GeneralError("PD1 busy"), "DG0", "Create drive group DG0 failed: PD1 busy\n"},
        {"unnamed_success", Status::Ok(), "", "Create drive group successfully.\n"},
        {"unnamed_failure", Status(4, "deadline"), "", "Create drive group failed: deadline\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Streams s;
        Status st = PrintCommandResult(s.sink("json"), {"create", "drive_group"}, c.status, c.name);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(s.err.str(), c.line);
        EXPECT_EQ(s.out.str(), "");
    }
}

// The name is a format string filled from the trailing arguments.
TEST(PrintCommandResultTest, FormatsObjectName) {
    Streams s;
    PrintCommandResult(s.sink("default"), {"delete", "virtual_drive"}, Status::Ok(), "VD{} in DG{}", 2, 1);
    PrintCommandResult(s.sink("default"), {"create", "physical_drive"}, Status::Ok(), "PD{} ({})", 0, "nvme0n1");
    EXPECT_EQ(s.err.str(),
              "Delete virtual drive VD2 in DG1 successfully.\n"
              "Create physical drive PD0 (nvme0n1) successfully.\n");
}

// Each shorthand formats its message, writes the failure line and returns a fixed code: 3 syntax,
// 1 canceled, 9 general; none writes to out.
TEST(PrintCommandResultTest, ShorthandPrintersReturnCodedStatusAndWriteNoDocument) {
    Streams s;
    const CommandNames names{"verorize", "version"};
    Status syntax = PrintSyntaxError(s.sink("json"), names, "bad {}", "arg");
    Status canceled = PrintOperationCanceled(s.sink("json"), names, "Operation canceled");
    Status general = PrintGeneralError(s.sink("json"), names, "Invalid ZORQA daemon port");
    EXPECT_EQ(syntax, Status(3, "bad arg"));
    EXPECT_EQ(canceled, Status(1, "Operation canceled"));
    EXPECT_EQ(general, Status(9, "Invalid ZORQA daemon port"));
    EXPECT_EQ(s.err.str(),
              "Verorize version failed: bad arg\n"
              "Verorize version failed: Operation canceled\n"
              "Verorize version failed: Invalid ZORQA daemon port\n");
    EXPECT_EQ(s.out.str(), "");
}

}  // namespace
}  // namespace zqoutput
