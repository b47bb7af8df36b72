/*
 * Tests the flag layer: strconv-style integer and boolean parsing, ParseFlags over a FlagSet whose
 * flags write into bound fields, and the FlagUsages help text. ParseFlags fills those fields and
 * returns the leftover positional arguments, so most cases check both. Cases that need a clean
 * state build a fresh Fixture, since values persist between parses on one set.
 */
#include "internal/cli/flags.h"

#include <gtest/gtest.h>

namespace {

using cli::FlagSet;
using cli::ParseFlags;

// A sign, 0x/0X hex, leading-0 or 0o octal, 0b binary and underscores after a digit or a base
// prefix are all accepted; "017" is 1*8+7 = 15. The minimum is written as -2147483647 - 1 because
// 2147483648 does not fit in int32.
TEST(ParseInt32, AcceptsGoIntegerSyntax) {
    struct Case {
        const char* text;
        int32_t want;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"017", 15},
        {"0o17", 15},
        {"0b101", 5},
        {"1_000", 1000},
        {"0x_1F", 31},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        auto got = cli::ParseInt32(c.text);
        ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

// "08" fails because 8 is not an octal digit, and doubled or leading underscores fail. 2147483648
// is one past the int32 maximum, so overflow gets its own "value out of range" ending rather than
// "invalid syntax".
TEST(ParseInt32, RejectsWithStrconvWording) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"abc", "strconv.ParseInt: parsing \"abc\": invalid syntax"},
        {"", "strconv.ParseInt: parsing \"\": invalid syntax"},
        {"-", "strconv.ParseInt: parsing \"-\": invalid syntax"},
        {"12a", "strconv.ParseInt: parsing \"12a\": invalid syntax"},
        {"08", "strconv.ParseInt: parsing \"08\": invalid syntax"},
        {"0x", "strconv.ParseInt: parsing \"0x\": invalid syntax"},
        {"1__0", "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
        {"_1", "strconv.ParseInt: parsing \"_1\": invalid syntax"},
        {"1.5", "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
        {"2147483648", "strconv.ParseInt: parsing \"2147483648\": value out of range"},
        {"-2147483649", "strconv.ParseInt: parsing \"-2147483649\": value out of range"},
        {"99999999999999999999", "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
    };
    for (const auto& c : cases) {
        auto got = cli::ParseInt32(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error().message(), c.want);
        EXPECT_EQ(got.error().code(), 2);
    }
}

// The six spellings per value listed here succeed; any other word, such as "yes", fails with the
// ParseBool wording.
TEST(ParseBool, GoSpellings) {
    for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
        EXPECT_EQ(cli::ParseBool(t), true) << t;
    }
    for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
        EXPECT_EQ(cli::ParseBool(f), false) << f;
    }
    auto bad = cli::ParseBool("yes");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
}

// A flag set like a noun's: booleans -b -q, an int32 -d, a text -n, a text list -i.
struct Fixture {
    bool brief = false;
    bool quiet = false;
    int32_t dg = 0;
    std::string name;
    std::vector<std::string> ids;
    FlagSet set;
    // Registration stores each default in its field, which is why an untouched dg reads 5 and ids
    // reads {"x"} before any parse.
    Fixture() {
        set.add_bool(brief, "brief", "b", false, "brief");
        set.add_bool(quiet, "quiet", "q", false, "quiet");
        set.add_int32(dg, "dg-id", "d", 5, "dg");
        set.add_string(name, "name", "n", "", "name");
        set.add_string_list(ids, "ids", "i", {"x"}, "ids");
    }
    // ParseFlags takes raw pointers borrowed from the set's owning pointers, which stay valid only
    // while the Fixture lives.
    std::vector<cli::Flag*> flags() {
        std::vector<cli::Flag*> out;
        for (const auto& f : set.all()) {
            out.push_back(f.get());
        }
        return out;
    }
    zqoutput::Result<std::vector<std::string>> parse(std::vector<std::string> args) {
        return ParseFlags(flags(), args);
    }
};

// Only the first '=' splits, so "--name=a=b" sets "a=b". In a shorthand cluster, booleans are
// consumed until a value flag takes the rest of the word: "-bqd7" gives dg 7 and "-bnfoo" gives
// name "foo".
TEST(ParseFlags, LongAndShortForms) {
    struct Case {
        std::vector<std::string> args;
        int32_t dg;
        std::string name;
    };
    const Case cases[] = {
        {{"--dg-id=3"}, 3, ""},  {{"--dg-id", "3"}, 3, ""},  {{"-d", "3"}, 3, ""},    {{"-d3"}, 3, ""},
        {{"-d=3"}, 3, ""},       {{"--name=a=b"}, 5, "a=b"}, {{"-n", "-x"}, 5, "-x"},  // a value may start with a dash
        {{"--name", ""}, 5, ""}, {{"-bqd7"}, 7, ""},         {{"-bnfoo"}, 5, "foo"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        auto got = fx.parse(c.args);
        ASSERT_TRUE(got.has_value()) << c.args[0] << ": " << got.error().message();
        EXPECT_TRUE(got->empty()) << c.args[0];
        EXPECT_EQ(fx.dg, c.dg) << c.args[0];
        EXPECT_EQ(fx.name, c.name) << c.args[0];
    }
}

// The Fixture is reused, so the second parse must clear what the first one set; "0" counts as
// false.
TEST(ParseFlags, CombinedBooleansAndExplicitFalse) {
    Fixture fx;
    ASSERT_TRUE(fx.parse({"-bq"}).has_value());
    EXPECT_TRUE(fx.brief);
    EXPECT_TRUE(fx.quiet);
    ASSERT_TRUE(fx.parse({"--brief=false", "-q=0"}).has_value());
    EXPECT_FALSE(fx.brief);
    EXPECT_FALSE(fx.quiet);
    // A boolean never takes the next word: "false" stays an argument.
    auto got = fx.parse({"--brief", "false"});
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(fx.brief);
    EXPECT_EQ(*got, std::vector<std::string>{"false"});
}

// A lone "-" is positional. "--" is dropped and ends flag parsing, so "-q" and "--name=z" come
// back as text and leave quiet and name unset.
TEST(ParseFlags, PositionalsInterleavedAndDoubleDash) {
    Fixture fx;
    auto got = fx.parse({"a", "-b", "b", "-", "--", "-q", "--name=z"});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (std::vector<std::string>{"a", "b", "-", "-q", "--name=z"}));
    EXPECT_TRUE(fx.brief);
    EXPECT_FALSE(fx.quiet);
    EXPECT_EQ(fx.name, "");
}

// Each occurrence is split at commas and appended, but the first occurrence discards the default
// {"x"}, which leaves five IDs. changed() reports only the flags seen while parsing.
TEST(ParseFlags, TextListSplitsAndAccumulates) {
    Fixture fx;
    EXPECT_EQ(fx.ids, std::vector<std::string>{"x"});
    ASSERT_TRUE(fx.parse({"--ids", "1,2", "-i3", "--ids=4,5"}).has_value());
    EXPECT_EQ(fx.ids, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_TRUE(fx.set.changed("ids"));
    EXPECT_FALSE(fx.set.changed("name"));

    Fixture empty;
    // An empty value gives an empty list, not a list holding one empty text.
    ASSERT_TRUE(empty.parse({"--ids="}).has_value());
    EXPECT_TRUE(empty.ids.empty());  // the default is replaced, not kept
}

// Shorthand errors quote the cluster from the bad letter on: in "-bxq", b is already consumed, so
// the text reads 'x' in -xq. Conversion errors wrap the strconv text with the flag's "-d, --dg-id"
// label.
TEST(ParseFlags, ErrorTexts) {
    struct Case {
        std::vector<std::string> args;
        const char* want;
    };
    const Case cases[] = {
        {{"--x"}, "unknown flag: --x"},
        {{"--x=1"}, "unknown flag: --x"},
        {{"-x"}, "unknown shorthand flag: 'x' in -x"},
        {{"-bxq"}, "unknown shorthand flag: 'x' in -xq"},
        {{"--dg-id"}, "flag needs an argument: --dg-id"},
        {{"-d"}, "flag needs an argument: 'd' in -d"},
        {{"-bd"}, "flag needs an argument: 'd' in -d"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"-d", "abc"},
         "invalid argument \"abc\" for \"-d, --dg-id\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
        {{"--dg-id=99999999999"},
         "invalid argument \"99999999999\" for \"-d, --dg-id\" flag: strconv.ParseInt: parsing \"99999999999\": "
         "value out of range"},
        {{"--brief=maybe"},
         "invalid argument \"maybe\" for \"-b, --brief\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        auto got = fx.parse(c.args);
        ASSERT_FALSE(got.has_value()) << c.args[0];
        EXPECT_EQ(got.error().message(), c.want);
        EXPECT_EQ(got.error().code(), 2);
    }
}

// Lines are sorted by long name, the hidden flag is left out, and the help texts align in one
// column. Booleans show no type name, and a backquoted word in the help text replaces the type
// name and loses its quotes. Zero, empty and false defaults are not shown; string defaults are
// quoted and list defaults are bracketed.
TEST(FlagUsages, AlignsSortsAndShowsDefaults) {
    bool verbose = false;
    std::string format;
    int32_t port = 0;
    int32_t zero = 0;
    std::vector<std::string> ids;
    std::string hidden;
    std::string quoted;
    FlagSet set;
    set.add_string(format, "format", "", "default", "output format <default|json>");
    set.add_bool(verbose, "verbosity", "v", false, "output verbosity");
    set.add_int32(port, "daemon-port", "", 39214, "Daemon Port");
    set.add_int32(zero, "count", "c", 0, "how many");
    set.add_string_list(ids, "ids", "", {"a", "b"}, "IDs");
    set.add_string(quoted, "file", "", "", "read `path` instead");
    set.add_string(hidden, "secret", "", "", "not shown", true);
    std::vector<const cli::Flag*> flags;
    for (const auto& f : set.all()) {
        flags.push_back(f.get());
    }
    EXPECT_EQ(cli::FlagUsages(flags),
              "  -c, --count int32         how many\n"
              "      --daemon-port int32   Daemon Port (default 39214)\n"
              "      --file path           read path instead\n"
              "      --format string       output format <default|json> (default \"default\")\n"
              "      --ids strings         IDs (default [a,b])\n"
              "  -v, --verbosity           output verbosity\n");
}

}  // namespace
