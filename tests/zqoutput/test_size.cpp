/*
 * Checks the byte-size helpers: SizeText formats with decimal units, SizeTextIEC with binary
 * units, and ParseSize reads a number with an optional unit into a byte count. The parametrised
 * cases fix the rounding at unit edges and every accepted unit spelling. The error cases fix the
 * exact messages and the unknown-error code a caller receives.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "internal/zqoutput/size.h"

namespace {

struct SizeTextCase {
    uint64_t bytes;
    const char* decimal;
    const char* iec;
};

class SizeTextTest : public ::testing::TestWithParam<SizeTextCase> {};

// Both formatters show one decimal place below 10 in the chosen unit and a whole number from 10
// up. For example, 1000 bytes stays in bytes for IEC because it is under 1024.
TEST_P(SizeTextTest, BothUnitLists) {
    EXPECT_EQ(zqoutput::SizeText(GetParam().bytes), GetParam().decimal) << GetParam().bytes;
    EXPECT_EQ(zqoutput::SizeTextIEC(GetParam().bytes), GetParam().iec) << GetParam().bytes;
}

// 2^40 bytes, which is one TiB and shows as 1.1 TB in decimal units.
constexpr uint64_t k_tib = 1ULL << 40;

// Worked cases: 999999 B is 999.999 kB and rounds to 1000 in kB instead of moving up to MB. 9950 B
// is 9.95 kB, which rounds up to 10 and is then printed as a whole number. The largest uint64
// gives 18 EB and 16 EiB.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeTextTest,
    ::testing::Values(SizeTextCase{0, "0 B", "0 B"}, SizeTextCase{9, "9 B", "9 B"}, SizeTextCase{10, "10 B", "10 B"},
                      SizeTextCase{999, "999 B", "999 B"}, SizeTextCase{1000, "1.0 kB", "1000 B"},
                      SizeTextCase{1024, "1.0 kB", "1.0 KiB"}, SizeTextCase{1500, "1.5 kB", "1.5 KiB"},
                      // rounds to 1000 in its own unit instead of moving up one
                      SizeTextCase{999999, "1000 kB", "977 KiB"}, SizeTextCase{1048576, "1.0 MB", "1.0 MiB"},
                      SizeTextCase{1500000000, "1.5 GB", "1.4 GiB"}, SizeTextCase{500000000000ULL, "500 GB", "466 GiB"},
                      SizeTextCase{960197124096ULL, "960 GB", "894 GiB"},
                      SizeTextCase{3000000000000ULL, "3.0 TB", "2.7 TiB"}, SizeTextCase{k_tib, "1.1 TB", "1.0 TiB"},
                      // 909.5 TiB and 908.5 KiB: whole numbers round half to even
                      SizeTextCase{1000000000000000ULL, "1.0 PB", "910 TiB"}, SizeTextCase{930304, "930 kB", "908 KiB"},
                      SizeTextCase{9949, "9.9 kB", "9.7 KiB"}, SizeTextCase{9950, "10 kB", "9.7 KiB"},
                      // exact powers stay in the higher unit
                      SizeTextCase{1000000000ULL, "1.0 GB", "954 MiB"},
                      SizeTextCase{1000000000000000000ULL, "1.0 EB", "888 PiB"},
                      SizeTextCase{1ULL << 30, "1.1 GB", "1.0 GiB"}, SizeTextCase{1ULL << 60, "1.2 EB", "1.0 EiB"},
                      SizeTextCase{std::numeric_limits<uint64_t>::max(), "18 EB", "16 EiB"}));

struct ParseCase {
    const char* name;
    const char* text;
    uint64_t want;
};

class ParseSizeTest : public ::testing::TestWithParam<ParseCase> {};

// On failure the parser's message is printed, so a wrong rejection shows its reason.
TEST_P(ParseSizeTest, Parses) {
    const auto got = zqoutput::ParseSize(GetParam().text);
    ASSERT_TRUE(got.has_value()) << GetParam().text << ": " << got.error().message();
    EXPECT_EQ(*got, GetParam().want);
}

// Units ignore case, the B is optional, and blanks may sit between number and unit. A bare letter
// or letter+B is a power of 1000, and letter+i or letter+iB a power of 1024. Commas are removed
// before parsing, so 1,5T is 15 T, and a fraction is cut to whole bytes (1.0009k gives 1000).
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSizeTest,
    ::testing::Values(
        ParseCase{"Bare", "512", 512}, ParseCase{"B", "512b", 512}, ParseCase{"GB", "500GB", 500000000000ULL},
        ParseCase{"GbWithBlank", "500 gb", 500000000000ULL}, ParseCase{"G", "500G", 500000000000ULL},
        ParseCase{"TiBFraction", "1.5TiB", 1649267441664ULL}, ParseCase{"CommaDropped", "1,000MB", 1000000000ULL},
        ParseCase{"CommaIsNoDecimalPoint", "1,5T", 15000000000000ULL}, ParseCase{"TFraction", "1.5T", 1500000000000ULL},
        ParseCase{"GiB", "10GiB", 10737418240ULL}, ParseCase{"Gi", "10gi", 10737418240ULL},
        ParseCase{"Ki", "1Ki", 1024}, ParseCase{"KB", "2KB", 2000}, ParseCase{"Mixed", "3mIb", 3145728},
        ParseCase{"P", "1p", 1000000000000000ULL}, ParseCase{"Pib", "1pib", 1125899906842624ULL},
        ParseCase{"E", "1e", 1000000000000000000ULL}, ParseCase{"Eib", "15eib", 17293822569102704640ULL},
        ParseCase{"TrailingBlanks", "7 k  ", 7000}, ParseCase{"LeadingPoint", ".5k", 500},
        ParseCase{"TrailingPoint", "5.k", 5000}, ParseCase{"FractionCutToWholeBytes", "1.0009k", 1000},
        ParseCase{"Zero", "0", 0},
        // Every other unit spelling once: a binary unit read as decimal (or
        // one power off) must show.
        ParseCase{"KiB", "1KiB", 1024}, ParseCase{"M", "3m", 3000000ULL}, ParseCase{"Mi", "3Mi", 3145728ULL},
        ParseCase{"TB", "2TB", 2000000000000ULL}, ParseCase{"Ti", "1Ti", 1099511627776ULL},
        ParseCase{"PB", "2PB", 2000000000000000ULL}, ParseCase{"Pi", "1Pi", 1125899906842624ULL},
        ParseCase{"EB", "3EB", 3000000000000000000ULL}, ParseCase{"Ei", "1Ei", 1152921504606846976ULL}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseErrorCase {
    const char* name;
    const char* text;
    const char* message;
};

class ParseSizeErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

// Every rejection must carry k_code_unknown as its code, along with the exact message below.
TEST_P(ParseSizeErrorTest, Fails) {
    const auto got = zqoutput::ParseSize(GetParam().text);
    ASSERT_FALSE(got.has_value()) << GetParam().text << " gave " << *got;
    EXPECT_EQ(got.error().message(), GetParam().message);
    EXPECT_EQ(got.error().code(), zqoutput::k_code_unknown);
}

// Unknown units are reported lower-cased, non-ASCII letters included. The number part starts at
// the first character, so a leading blank or minus sign leaves it empty, and an empty or malformed
// number part is quoted in the parse message. The too-large message quotes the whole argument,
// trailing blank included; 16EiB is 2^64, one past the uint64 maximum.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSizeErrorTest,
    ::testing::Values(ParseErrorCase{"UnknownUnit", "10xb", "unhandled size name: xb"},
                      ParseErrorCase{"UnitLowerCased", "10 XB ", "unhandled size name: xb"},
                      ParseErrorCase{"NonAsciiUnitLowerCased", "10 ÄB", "unhandled size name: äb"},
                      ParseErrorCase{"Empty", "", "strconv.ParseFloat: parsing \"\": invalid syntax"},
                      ParseErrorCase{"NoNumber", "GB", "strconv.ParseFloat: parsing \"\": invalid syntax"},
                      ParseErrorCase{"LeadingBlank", " 5GB", "strconv.ParseFloat: parsing \"\": invalid syntax"},
                      ParseErrorCase{"Negative", "-5GB", "strconv.ParseFloat: parsing \"\": invalid syntax"},
                      ParseErrorCase{"TwoPoints", "1.2.3G", "strconv.ParseFloat: parsing \"1.2.3\": invalid syntax"},
                      ParseErrorCase{"OnlyPoint", ".G", "strconv.ParseFloat: parsing \".\": invalid syntax"},
                      ParseErrorCase{"OnlyCommas", ",,", "strconv.ParseFloat: parsing \"\": invalid syntax"},
                      ParseErrorCase{"TooLargeEib", "16EiB", "too large: 16EiB"},
                      ParseErrorCase{"TooLargeBytes", "18446744073709551616", "too large: 18446744073709551616"},
                      ParseErrorCase{"TooLargeKeepsWholeArgument", "20000 PB ", "too large: 20000 PB "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
