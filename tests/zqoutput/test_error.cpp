/*
 * Checks how a Status maps to the numeric code and message reported to users. It also checks that
 * the error constructors fill brace placeholders and attach fixed codes, and that
 * MakeFailedIdStatus builds a per-id JSON entry with its keys in a fixed order.
 */
#include "internal/zqoutput/error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zqoutput {
namespace {

struct ExtractCase {
    const char* label;
    Status status;
    CodeMessage expected;
};

// The name generator at the end of the instantiation turns each case's label into the name of its
// generated test.
class ExtractCodeMessageTest : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractCodeMessageTest, MapsStatusToCodeAndMessage) {
    EXPECT_EQ(ExtractCodeMessage(GetParam().status), GetParam().expected);
}

// Code 0 yields an empty message even when the status holds text. Any other code, including one
// received from the daemon (14 here), passes through with its text.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ExtractCodeMessageTest,
    ::testing::Values(ExtractCase{"success", Status::Ok(), {0, ""}},
                      // A status built with code 0 is success; its text is not reported.
                      ExtractCase{"code_zero_with_text", Status(0, "ignored"), {0, ""}},
                      ExtractCase{"plain_error", Status::Plain("open x: no such file"), {2, "open x: no such file"}},
                      ExtractCase{"syntax", SyntaxError("bad id"), {3, "bad id"}},
                      ExtractCase{"not_found", NonExistError("PD3 does not exist"), {5, "PD3 does not exist"}},
                      ExtractCase{"general", GeneralError("busy"), {9, "busy"}},
                      ExtractCase{"partial", CommandPartialError("some failed"), {1001, "some failed"}},
                      ExtractCase{"daemon_code_passes_through", Status(14, "connection refused"),
                                  {14, "connection refused"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Each constructor fills the {} placeholders in order and attaches its own code: syntax 3,
// not-found 5, general 9, partial 1001.
TEST(StatusConstructors, FormatTheirMessages) {
    EXPECT_EQ(SyntaxError("PD{} is not free ({})", 3, "in DG0"), Status(3, "PD3 is not free (in DG0)"));
    EXPECT_EQ(NonExistError("DG{} does not exist", 2), Status(5, "DG2 does not exist"));
    EXPECT_EQ(GeneralError("VD{} in DG{}", 1, 0), Status(9, "VD1 in DG0"));
    EXPECT_EQ(CommandPartialError("{} of {} failed", 1, 4), Status(1001, "1 of 4 failed"));
}

// ordered_json keeps insertion order, so the dump shows the keys inserted as Id, ErrorCode,
// ErrorMessage. A success status still gets both error keys, holding 0 and an empty string.
TEST(FailedIdStatusTest, JsonKeysInRecordOrder) {
    nlohmann::ordered_json j = MakeFailedIdStatus(7, Status(14, "gone"));
    EXPECT_EQ(j.dump(), R"({"Id":7,"ErrorCode":14,"ErrorMessage":"gone"})");

    nlohmann::ordered_json ok = MakeFailedIdStatus(1, Status::Ok());
    EXPECT_EQ(ok.dump(), R"({"Id":1,"ErrorCode":0,"ErrorMessage":""})");
}

}  // namespace
}  // namespace zqoutput
